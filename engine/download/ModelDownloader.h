#pragma once
// Turns a model's hub coordinates into a finished model folder: the
// configuration, tokenizer and template files of one repository and the
// text-model weights of another, built in a sibling ".download" folder and
// moved into place only when complete. An interrupted download resumes from
// its journal; a cancelled one leaves nothing behind.

#include "core/CancellationToken.h"
#include "engine/download/ShardCopy.h"
#include "engine/download/Source.h"

#include <filesystem>

namespace quen::engine::ModelDownloader {

constexpr const char* sourceFileName = "quenbrook-source.json";

// The model folder's path with ".download" added to its last component.
std::filesystem::path partialFolder(const std::filesystem::path& modelFolder);

// Blocks until the model folder is complete. Fails with DunmarrowError
// (hub::HttpError for an error answer, hub::NetworkError below HTTP,
// hub::BadFilesError for files that cannot be used) and leaves the partial folder for the next
// call; fails with quen::CancelledError when `token` is cancelled, after
// deleting the partial folder. An existing model folder is replaced only by a
// complete one and stays as it was on any failure.
void download(const Source& source, const std::filesystem::path& modelFolder, const DownloadProgress& progress,
              const CancellationToken& token);

}  // namespace quen::engine::ModelDownloader
