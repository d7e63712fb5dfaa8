#include "engine/download/ShardPlan.h"

#include "engine/DunmarrowError.h"
#include "engine/download/Files.h"
#include "engine/download/HubClient.h"
#include "engine/download/ShardCopy.h"

#include <algorithm>
#include <limits>

namespace quen::engine {

const std::array<const char*, 10> droppedPrefixes = {
    "vision_tower", "audio_tower", "embed_vision", "embed_audio", "multi_modal_projector",
    "vision_model", "model.visual", "visual.",     "mtp.",        "model.mtp"};

namespace {

bool isInt64(const nlohmann::json& v) {
  return v.is_number_integer() &&
         (!v.is_number_unsigned() || v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

nlohmann::json parseObject(const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text);
  return doc.is_object() ? doc : nlohmann::json::object();
}

}  // namespace

uint64_t readHeaderLength(const std::string& bytes) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes.at(static_cast<size_t>(i)));
  return n;
}

std::optional<Tensor> parseTensor(const std::string& name, const nlohmann::json& value) {
  if (name == "__metadata__") return std::nullopt;
  for (const char* prefix : droppedPrefixes)
    if (name.rfind(prefix, 0) == 0) return std::nullopt;
  if (!value.is_object()) return std::nullopt;
  const auto offsets = value.find("data_offsets");
  if (offsets == value.end() || !offsets->is_array() || offsets->size() != 2 || !isInt64((*offsets)[0]) ||
      !isInt64((*offsets)[1]))
    return std::nullopt;
  Tensor t;
  t.key = name;
  t.start = (*offsets)[0].get<int64_t>();
  t.end = (*offsets)[1].get<int64_t>();
  // Offsets that run backwards or before the data would make negative sizes.
  if (t.start < 0 || t.end < t.start) return std::nullopt;
  const auto dtype = value.find("dtype");
  if (dtype != value.end() && dtype->is_string()) t.dtype = dtype->get<std::string>();
  const auto shape = value.find("shape");
  if (shape != value.end() && shape->is_array() && std::all_of(shape->begin(), shape->end(), isInt64))
    for (const auto& d : *shape) t.shape.push_back(d.get<int64_t>());
  return t;
}

ShardLayouts planShards(const std::vector<ShardPlan>& plans) {
  ShardLayouts result;
  for (const auto& plan : plans)
    for (const auto& t : plan.tensors) result.total += t.end - t.start;
  for (size_t index = 0; index < plans.size(); ++index) {
    const ShardPlan& plan = plans[index];
    nlohmann::json header = nlohmann::json::object();
    int64_t o = 0;
    for (const auto& t : plan.tensors) {
      const int64_t size = t.end - t.start;
      header[t.key] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {o, o + size}}};
      o += size;
      result.weightMap[t.key] = plan.name;
    }
    if (plan.metadata) header["__metadata__"] = *plan.metadata;
    // nlohmann keeps object keys sorted, so the same headers give the same bytes.
    std::string json = header.dump();
    while (json.size() % 8 != 0) json += ' ';
    ShardLayout layout;
    layout.plan = index;
    uint64_t length = json.size();
    for (int i = 0; i < 8; ++i) layout.header += static_cast<char>((length >> (8 * i)) & 0xff);
    layout.header += json;
    int64_t out = static_cast<int64_t>(layout.header.size());
    for (const auto& t : plan.tensors) {
      for (int64_t pos = t.start; pos < t.end;) {
        const int64_t size = std::min(t.end - pos, maxPieceBytes);
        const int64_t src = plan.dataStart + pos;
        Piece* last = layout.pieces.empty() ? nullptr : &layout.pieces.back();
        if (last && last->source + last->count == src && last->count + size <= maxPieceBytes)
          last->count += size;
        else
          layout.pieces.push_back({out, src, size});
        out += size;
        pos += size;
      }
    }
    result.layouts.push_back(std::move(layout));
  }
  return result;
}

void mergeQuantization(const std::string& weightsConfig, const std::filesystem::path& partialFolder) {
  const nlohmann::json remote = parseObject(weightsConfig);
  const std::filesystem::path path = partialFolder / "config.json";
  nlohmann::json local = parseObject(readFile(path));
  for (const char* key : {"quantization", "quantization_config"})
    if (remote.contains(key)) local[key] = remote[key];
  writeFile(path, local.dump(2));
}

void checkFits(const ShardPlan& plan, int64_t fileSize) {
  if (plan.dataStart > fileSize)
    throw DunmarrowError("The header of " + plan.name + " is longer than the file (" + std::to_string(fileSize) +
                         " bytes)");
  const int64_t data = fileSize - plan.dataStart;
  int64_t previousEnd = 0;
  for (const auto& t : plan.tensors) {
    if (t.end > data)
      throw DunmarrowError("The tensor " + t.key + " of " + plan.name + " ends past the end of the file (byte " +
                           std::to_string(t.end) + " of " + std::to_string(data) + " data bytes)");
    if (t.start < previousEnd)
      throw DunmarrowError("The tensor " + t.key + " of " + plan.name + " overlaps the one before it");
    previousEnd = t.end;
  }
}

void copyWeights(const std::string& weights, const std::string& weightsRevision,
                 const std::vector<hub::ListedFile>& listing, const std::filesystem::path& partialFolder,
                 Journal& journal, const std::function<void(int64_t, int64_t)>& progress,
                 const CancellationToken& token) {
  std::vector<hub::ListedFile> shards;
  for (const auto& file : listing) {
    const std::string& name = file.name;
    const std::string ext = ".safetensors";
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
        hub::isSafeFileName(name))
      shards.push_back(file);
  }
  std::sort(shards.begin(), shards.end(),
            [](const hub::ListedFile& a, const hub::ListedFile& b) { return a.name < b.name; });

  std::vector<ShardPlan> plans;
  for (const auto& [shard, listedSize] : shards) {
    int64_t answeredSize = -1;
    const uint64_t n =
        readHeaderLength(hub::fetchRange(weights, weightsRevision, shard, 0, 8, token, &answeredSize));
    // The listing's size is the file's own; a hub that lists none still names
    // it in every range answer.
    const int64_t fileSize = listedSize >= 0 ? listedSize : answeredSize;
    if (fileSize < 0) throw DunmarrowError("The hub names no size for " + shard);
    if (n > maxHeaderBytes)
      throw DunmarrowError("The header of " + shard + " is too long to read (" + std::to_string(n) + " bytes)");
    if (static_cast<int64_t>(n) > fileSize - 8)
      throw DunmarrowError("The header of " + shard + " is longer than the file (" + std::to_string(fileSize) +
                           " bytes)");
    const auto headerEnd = static_cast<int64_t>(8 + n);
    nlohmann::json header = n == 0 ? nlohmann::json::object()
                                   : nlohmann::json::parse(hub::fetchRange(weights, weightsRevision, shard, 8,
                                                                           headerEnd, token));
    ShardPlan plan{shard, headerEnd, {}, std::nullopt};
    if (header.is_object()) {
      for (const auto& [name, value] : header.items())
        if (auto t = parseTensor(name, value)) plan.tensors.push_back(std::move(*t));
      if (header.contains("__metadata__")) plan.metadata = header["__metadata__"];
    }
    if (plan.tensors.empty()) continue;
    std::stable_sort(plan.tensors.begin(), plan.tensors.end(),
                     [](const Tensor& a, const Tensor& b) { return a.start < b.start; });
    checkFits(plan, fileSize);
    plans.push_back(std::move(plan));
  }
  // A folder without text-model weights would look installed and fail to load.
  if (plans.empty())
    throw DunmarrowError(shards.empty() ? "No safetensors weights in " + weights
                                        : "No text-model tensors in the weights of " + weights);

  const ShardLayouts planned = planShards(plans);
  Counter counter;
  for (const auto& layout : planned.layouts)
    for (const auto& piece : layout.pieces)
      if (journal.isDone(plans[layout.plan].name, piece.at)) counter.value += piece.count;
  if (progress) progress(counter.value, planned.total);

  CopyContext context{weights, weightsRevision, partialFolder, &journal, &counter, planned.total, progress, token};
  for (const auto& layout : planned.layouts) copyShard(layout, plans[layout.plan], context);

  const nlohmann::json index = {{"metadata", {{"total_size", planned.total}}}, {"weight_map", planned.weightMap}};
  writeFile(partialFolder / "model.safetensors.index.json", index.dump());
  if (progress) progress(planned.total, planned.total);
}

}  // namespace quen::engine
