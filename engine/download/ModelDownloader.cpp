#include "engine/download/ModelDownloader.h"

#include "engine/download/Files.h"
#include "engine/download/HubClient.h"
#include "engine/download/Journal.h"
#include "engine/download/ShardPlan.h"

#include <nlohmann/json.hpp>

namespace quen::engine::ModelDownloader {

namespace {

void build(const Source& source, const std::filesystem::path& modelFolder, const std::filesystem::path& partial,
           Journal& journal, const DownloadProgress& progress, const CancellationToken& token) {
  for (const auto& name : hub::listFiles(source.repo, source.revision, token)) {
    if (!hub::keepsFile(name)) continue;
    writeFile(partial / name, hub::fetchFile(source.repo, source.revision, name, token));
  }
  if (source.weights != source.repo || source.weightsRevision != source.revision)
    mergeQuantization(hub::fetchFile(source.weights, source.weightsRevision, "config.json", token), partial);

  const auto weightsListing = hub::listEntries(source.weights, source.weightsRevision, token);
  copyWeights(source.weights, source.weightsRevision, weightsListing, partial, journal, progress, token);

  const nlohmann::json marker = {{"repo", source.repo},
                                 {"revision", source.revision},
                                 {"weights", source.weights},
                                 {"weightsRevision", source.weightsRevision}};
  writeFile(partial / sourceFileName, marker.dump(2));
  token.throwIfCancelled();
  // The journal goes only once the new folder is in place: a failed move
  // keeps both the old model and the resumable download.
  replaceFolder(partial, modelFolder);
  std::error_code ignored;
  std::filesystem::remove_all(Journal::pathIn(modelFolder).parent_path(), ignored);
}

}  // namespace

std::filesystem::path partialFolder(const std::filesystem::path& modelFolder) {
  std::filesystem::path folder = modelFolder;
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder.parent_path() / (folder.filename().string() + ".download");
}

void download(const Source& source, const std::filesystem::path& modelFolder, const DownloadProgress& progress,
              const CancellationToken& token) {
  const std::filesystem::path partial = partialFolder(modelFolder);
  Journal journal(partial, source);
  try {
    try {
      build(source, modelFolder, partial, journal, progress, token);
    } catch (const nlohmann::json::exception& e) {
      throw hub::BadFilesError(source.repo, std::string("a file is not valid JSON (") + e.what() + ")");
    } catch (const std::bad_alloc&) {
      throw hub::BadFilesError(source.repo, "they give sizes too large to hold");
    } catch (const std::length_error&) {
      throw hub::BadFilesError(source.repo, "they give sizes too large to hold");
    }
  } catch (...) {
    bool cancelled = token.isCancelled();
    try {
      throw;
    } catch (const CancelledError&) {
      cancelled = true;
    } catch (...) {
    }
    if (cancelled) {
      std::error_code ignored;
      std::filesystem::remove_all(partial, ignored);
      if (token.isCancelled()) throw CancelledError();
    }
    throw;
  }
}

}  // namespace quen::engine::ModelDownloader
