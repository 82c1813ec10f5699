# ravor_glob(<variable> <folder>...): the sources that lie directly in the folders.
function(ravor_glob variable)
    list(TRANSFORM ARGN APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# ravor_add_module(<name> [FOLDERS <folder>...] [SOURCES <file>...] [USES <target>...])
#
# One layer of the SDK as the static library ravor_<name>. libravor is made of the modules' objects; unit tests link
# the modules themselves, which lets them reach what libravor hides.
function(ravor_add_module name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;SOURCES;USES")
    if(arg_FOLDERS)
        ravor_glob(sources ${arg_FOLDERS})
    endif()
    if(NOT sources AND NOT arg_SOURCES)
        add_library(ravor_${name} INTERFACE)
        target_link_libraries(ravor_${name} INTERFACE ${arg_USES})
        return()
    endif()
    add_library(ravor_${name} STATIC ${sources} ${arg_SOURCES})
    target_include_directories(ravor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(ravor_${name} PRIVATE RAVOR_BUILDING)
    target_link_libraries(ravor_${name} PUBLIC ${arg_USES})
    set_property(GLOBAL APPEND PROPERTY RAVOR_MODULES ravor_${name})
endfunction()

# The areas by which tests are chosen, as in `ctest -L audio`. A test's labels come from this list only.
set(RAVOR_TEST_LABELS foundation media call quality audio devices video codecs capture data surfaces e2e)

# ravor_check_labels(<label>...): stops the configuration at a label that names no area.
function(ravor_check_labels)
    if(NOT ARGN)
        message(FATAL_ERROR "a test needs the label of its area: one of ${RAVOR_TEST_LABELS}")
    endif()
    foreach(label IN LISTS ARGN)
        if(NOT label IN_LIST RAVOR_TEST_LABELS)
            message(FATAL_ERROR "'${label}' is not a test area; the areas are ${RAVOR_TEST_LABELS}")
        endif()
    endforeach()
endfunction()

# ravor_add_tests(<program> LABEL <area> [FOLDERS <folder>...] [SOURCES <file>...] [USES <target>...])
#
# A test program, by default of every source in the current folder. CTest runs each test in a process of its own.
function(ravor_add_tests program)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "FOLDERS;SOURCES;USES")
    ravor_check_labels(${arg_LABEL})
    if(arg_FOLDERS)
        ravor_glob(sources ${arg_FOLDERS})
    elseif(NOT arg_SOURCES)
        ravor_glob(sources .)
    endif()
    add_executable(${program} ${sources} ${arg_SOURCES})
    target_link_libraries(${program} PRIVATE ${arg_USES} test_support GTest::gmock GTest::gtest_main)
    add_dependencies(${program} vuder-server)
    gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES LABELS ${arg_LABEL} TIMEOUT 180)
endfunction()
