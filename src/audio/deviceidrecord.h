#pragma once

// `QRVDeviceId` to and from the plain record that crosses a device's function table.

#include <ravor/audio/lmaudiodevicecimpl.h>
#include <ravor/audio/qrvdeviceid.h>

QRVDeviceId readRecord(const LMDeviceIdC& record);

/// Frees the texts that the record held before.
void writeRecord(LMDeviceIdC& record, const QRVDeviceId& identity);

/// Frees the record's texts and zeroes it.
inline void clearRecord(LMDeviceIdC& record) {
    writeRecord(record, {});
}
