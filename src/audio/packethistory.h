#pragma once

#include <array>
#include <cstdint>
#include <string>

/// How far `to` lies after `from`, which survives the wrap from 65535 to 0.
constexpr int seqidDistance(uint16_t from, uint16_t to) {
    return static_cast<int16_t>(to - from);
}

/// What became of each seqid of one sender: the source of the loss rate and of the AudioLog. Not thread-safe.
class PacketHistory {
public:
    /// A negative status is a packet that came after its turn had passed with nothing played: by how many, plus one.
    enum Status : int8_t {
        Missing = 0,
        Played = 1,
        FastPlayed = 2,  ///< Plus the fast-play factor, 0 to 6.
        Rebuilt = 10,    ///< From the next packet's redundancy.
        RebuiltThenArrived = 11,
        Concealed = 20,
        ConcealedThenArrived = 21,
        Covered = 30,  ///< By repeating the packet before it.
        CoveredThenArrived = 31,
        Dropped = 40,
        Repeated = 50,  ///< Played again, because nothing followed it.
        Starved = 60,   ///< Nothing followed it even after the repeats.
        LinkedWait = 99,
        Waited = 100,  ///< The buffer refilled after it; one more for each further pull, up to 127.
    };

    struct Log {
        int first;
        std::string tokens;
    };

    void set(uint16_t seqid, int status) { statuses[seqid] = static_cast<int8_t>(status); }
    /// The seqids between the two, which are both left as they are.
    void setMissingBetween(uint16_t after, uint16_t before);
    void noteLateArrival(uint16_t seqid, uint16_t lastPlayed);
    void noteWait(uint16_t lastPlayed);

    /// How many of the hundred seqids up to this one never came.
    int lostOfLastHundred(uint16_t lastPlayed) const;

    /// One token for each seqid from the first that was played to the one before the last. It rewrites the history.
    Log finishLog(uint16_t lastPlayed);

private:
    void linkLongWaits(int first, int end);

    std::array<int8_t, 0x10000> statuses{};
};
