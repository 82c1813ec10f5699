// Asks for the live-push plug-in, and prints what becomes of it.

#include <dlfcn.h>
#include <ravor/ravor.h>

#include <cstdio>

#include "manager.h"

namespace {

void report(const char* step) {
    void* library = dlopen("libQuillon.so", RTLD_NOW | RTLD_NOLOAD);
    std::printf("%s: %s\n", step, library ? "loaded" : "not loaded");
    if (library) dlclose(library);
}

}  // namespace

int main() {
    auto kit = std::make_unique<RAVor>();
    const RAVor* const address = kit.get();
    auto manager = kit->getLivePushMgr();
    report(manager ? "manager" : "no manager");
    if (!manager) return 0;
    if (kit->getLivePushMgr() != manager || RAVor().getLivePushMgr()) return 1;

    kit.reset();
    report(manager->facade() == address ? "held after the facade" : "made for another facade");
    manager.reset();
    report("released");
}
