#include "omba/cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace omba::cli {
namespace {

using Json = nlohmann::ordered_json;

Json Text(std::string_view text) {
    return std::string(text);
}

enum class Fields { Digital, Analog, Counter };

Json Channels(const std::vector<Channel>& channels, Fields fields) {
    Json list = Json::array();
    for (const Channel& channel : channels) {
        Json entry = {{"label", Text(channel.label)}, {"value", Text(channel.value)}};
        if (fields == Fields::Counter) entry["partial"] = Text(channel.partial);
        if (fields != Fields::Digital) entry["unit"] = Text(channel.unit);
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::string RenderJson(const StationSnapshot& snapshot, const std::optional<std::string>& imei) {
    Json document;
    document["imei"] = imei ? Json(*imei) : Json(nullptr);
    document["plant"] = {{"label", Text(snapshot.plantLabel)}, {"sampled", Text(snapshot.sampled)}};
    document["analogInputs"] = Channels(snapshot.analogInputs, Fields::Analog);
    document["digitalInputs"] = Channels(snapshot.digitalInputs, Fields::Digital);
    document["digitalOutputs"] = Channels(snapshot.digitalOutputs, Fields::Digital);
    document["counters"] = Channels(snapshot.counters, Fields::Counter);
    std::string text = document.dump();
    text += '\n';
    return text;
}

}  // namespace omba::cli
