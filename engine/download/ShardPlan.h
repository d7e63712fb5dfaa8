#pragma once
// Reading safetensors headers, dropping the tensors the text model does not
// need, and laying the kept ones out densely in new shards.
//
// A shard is an 8-byte little-endian header length, a JSON header, then the
// raw tensor data; nothing else of the format is relied on.

#include "core/CancellationToken.h"
#include "engine/download/HubClient.h"
#include "engine/download/Journal.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quen::engine {

struct Tensor {
  std::string key;
  std::string dtype;           // empty when the header has none
  std::vector<int64_t> shape;  // empty when the header has none
  int64_t start = 0;           // relative to the source shard's data section
  int64_t end = 0;             // exclusive
};

struct ShardPlan {
  std::string name;       // the source shard's file name, also the output's
  int64_t dataStart = 0;  // 8 + header length of the source shard
  std::vector<Tensor> tensors;  // kept, ascending by start
  std::optional<nlohmann::json> metadata;
};

struct Piece {
  int64_t at = 0;      // offset in the output shard; the journal's piece id
  int64_t source = 0;  // offset in the source shard
  int64_t count = 0;   // 1 byte to maxPieceBytes
};

struct ShardLayout {
  size_t plan = 0;
  std::vector<Piece> pieces;
  std::string header;  // length field and padded JSON: the output file's start
};

struct ShardLayouts {
  std::vector<ShardLayout> layouts;
  std::map<std::string, std::string> weightMap;  // tensor → output shard
  int64_t total = 0;                             // bytes of all kept tensors
};

constexpr int64_t maxPieceBytes = 8 * 1024 * 1024;
// Vision, audio, projector and multi-token-prediction tensors.
extern const std::array<const char*, 10> droppedPrefixes;
// The longest header read before planning; safetensors allows no more.
constexpr uint64_t maxHeaderBytes = 100'000'000;

uint64_t readHeaderLength(const std::string& bytes);
std::optional<Tensor> parseTensor(const std::string& name, const nlohmann::json& value);
ShardLayouts planShards(const std::vector<ShardPlan>& plans);
// Copies "quantization" and "quantization_config" from the weights
// repository's config into the partial folder's "config.json".
void mergeQuantization(const std::string& weightsConfig, const std::filesystem::path& partialFolder);

// Fails with DunmarrowError unless the header and every tensor of `plan`
// lie inside a shard of `fileSize` bytes, the tensors without overlapping.
// `plan.tensors` is ascending by start.
void checkFits(const ShardPlan& plan, int64_t fileSize);

// The weights phase of a download: plans the listed shards of `weights`,
// copies them and writes "model.safetensors.index.json". Fails when nothing
// of the text model is left to copy, or when a header names bytes the shard
// does not have (its size from the listing, else from the hub's answer).
void copyWeights(const std::string& weights, const std::string& weightsRevision,
                 const std::vector<hub::ListedFile>& listing, const std::filesystem::path& partialFolder,
                 Journal& journal, const std::function<void(int64_t, int64_t)>& progress,
                 const CancellationToken& token);

}  // namespace quen::engine
