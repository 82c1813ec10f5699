#pragma once

// What call signals and custom signals have in common: the same fields, mapped onto a packet in the same way.

#include <vuder/clock.h>
#include <vuder/random.h>
#include <vuder/signalpacket.h>

#include <memory>

namespace signalrecord {

template <typename Record>
std::shared_ptr<Record> fresh(uint32_t ttlSeconds) {
    auto record = std::make_shared<Record>();
    record->ttl = ttlSeconds;
    record->uuid = makeUuid();
    record->timestamp = serverTimeMs();
    return record;
}

template <typename From, typename To>
void copyEnvelope(const From& from, To& to) {
    to.type = from.type;
    to.from = from.from;
    to.to = from.to;
    to.session_id = from.session_id;
    to.ttl = from.ttl;
    to.timestamp = from.timestamp;
    to.uuid = from.uuid;
}

template <typename Record>
std::shared_ptr<Record> fromPacket(const QRVSignalPacket& packet) {
    auto record = std::make_shared<Record>();
    copyEnvelope(packet, *record);
    record->option = std::make_shared<nlohmann::json>(packet.option);
    record->info = std::make_shared<nlohmann::json>(packet.info);
    return record;
}

template <typename Record>
std::shared_ptr<QRVSignalPacket> toPacket(const Record& record, uint16_t category) {
    auto packet = std::make_shared<QRVSignalPacket>();
    packet->category = category;
    copyEnvelope(record, *packet);
    if (record.option) packet->option = *record.option;
    if (record.info) packet->info = *record.info;
    return packet;
}

/// The sender chose the timestamp, so nothing is added to it.
template <typename Record>
bool hasExpired(const Record& record, int64_t serverNowMs) {
    return record.ttl != 0 && record.timestamp < serverNowMs - int64_t{record.ttl} * 1000;
}

}  // namespace signalrecord
