// Regional settings, the time zone and the device clock, kept by the device and persisted in its registry.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/device.h"
#include "lx/system.h"

namespace lx {

class SystemState {
public:
    explicit SystemState(Device& device);

    // Reads the persisted settings; called on a device thread at the first boot of the device object.
    void Load();

    LCID SystemLcid() const { return systemLcid_; }
    LCID UserLcid() const { return userLcid_; }
    void SetSystemLcid(LCID lcid);
    void SetUserLcid(LCID lcid);
    const TIME_ZONE_INFORMATION& TimeZone() const { return tz_; }
    void SetTimeZone(const TIME_ZONE_INFORMATION& tz);

    // FILETIME values (100 ns since 1601) of the device clock, UTC.
    uint64_t NowUtc() const;
    void SetNowUtc(uint64_t fileTime);
    // Local time for a UTC time under the current zone and its daylight rule, and the zone id in effect.
    uint64_t ToLocal(uint64_t utc, DWORD* zoneId = nullptr) const;
    uint64_t ToUtc(uint64_t local) const;

private:
    Device& device_;
    LCID systemLcid_ = 0x409;
    LCID userLcid_ = 0x409;
    TIME_ZONE_INFORMATION tz_{};
    int64_t clockBase_ = 0;  // UTC FILETIME at tick 0
    bool loaded_ = false;
};

// Calendar helpers shared with the file system and tests.
uint64_t SystemTimeToTicks(const SYSTEMTIME& st);  // FILETIME value; fields assumed valid
SYSTEMTIME TicksToSystemTime(uint64_t fileTime);
bool IsValidSystemTime(const SYSTEMTIME& st);

}  // namespace lx
