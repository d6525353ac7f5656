#include "NamedZone.h"

#include <date/tz.h>

namespace omba::exporter {
namespace {

class NamedZone final : public SampleZone {
public:
    explicit NamedZone(const date::time_zone& zone) : zone_(zone) {}

    ZoneInstants Convert(date::local_seconds wall) const override {
        const date::local_info info = zone_.get_info(wall);
        const auto at = [&](const date::sys_info& period) {
            return std::chrono::system_clock::to_time_t(date::sys_seconds{wall.time_since_epoch() - period.offset});
        };
        switch (info.result) {
            case date::local_info::unique:
                return {ZoneInstants::Kind::Unique, at(info.first), at(info.first)};
            case date::local_info::ambiguous:
                // first is the period before the change, so its instant is the earlier one.
                return {ZoneInstants::Kind::Ambiguous, at(info.first), at(info.second)};
            case date::local_info::nonexistent:
                break;
        }
        return {};
    }

private:
    const date::time_zone& zone_;  // the zone data's, which lives as long as the process
};

}  // namespace

std::shared_ptr<const SampleZone> MakeNamedZone(const date::time_zone& zone) {
    return std::make_shared<const NamedZone>(zone);
}

}  // namespace omba::exporter
