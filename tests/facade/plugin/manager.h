#pragma once

class RAVor;

class TavLiveRoomMgr {
public:
    virtual ~TavLiveRoomMgr() = default;
    virtual const RAVor* facade() const = 0;
};
