#include "omba/cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <vector>

namespace omba::cli {
namespace {

using Json = nlohmann::ordered_json;

// Each kind's key, in ChannelKind's order.
constexpr std::array<const char*, kChannelKindCount> kKeys = {"analogInputs", "digitalInputs", "digitalOutputs",
                                                               "counters"};

Json Text(std::string_view text) {
    return std::string(text);
}

Json Channels(const std::vector<Channel>& channels, ChannelKind kind) {
    Json list = Json::array();
    for (const Channel& channel : channels) {
        Json entry = {{"label", Text(channel.label)}, {"value", Text(channel.value)}};
        if (HasPartial(kind)) entry["partial"] = Text(channel.partial);
        if (HasUnit(kind)) entry["unit"] = Text(channel.unit);
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::string RenderJson(const StationSnapshot& snapshot, const std::optional<std::string>& imei) {
    Json document;
    document["imei"] = imei ? Json(*imei) : Json(nullptr);
    document["plant"] = {{"label", Text(snapshot.plantLabel)}, {"sampled", Text(snapshot.sampled)}};
    for (const ChannelKind kind : kChannelKinds) document[kKeys[IndexOf(kind)]] = Channels(snapshot.channels(kind), kind);
    std::string text = document.dump();
    text += '\n';
    return text;
}

}  // namespace omba::cli
