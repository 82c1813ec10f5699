/*
 * Converts device identities between strings and a C record whose texts are `new[]` arrays that
 * the record owns. A null text reads as empty, and an empty one is written as null.
 */
#include "audio/deviceidrecord.h"

#include <cstring>

namespace {

std::string readText(const char* text) {
    return text ? text : "";
}

// The field must be null or hold a `new[]` array, so a new record has to be zeroed first.
void writeText(char*& field, const std::string& text) {
    delete[] field;
    field = nullptr;
    if (text.empty()) return;
    field = new char[text.size() + 1];
    std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace

QRVDeviceId readRecord(const LMDeviceIdC& record) {
    return {readText(record.name), readText(record.utf8Name), readText(record.id), record.isDefault};
}

void writeRecord(LMDeviceIdC& record, const QRVDeviceId& identity) {
    writeText(record.name, identity.name);
    writeText(record.utf8Name, identity.utf8Name);
    writeText(record.id, identity.id);
    record.isDefault = identity.isSystemDefault;
}
