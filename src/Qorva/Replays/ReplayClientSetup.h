#pragma once
// Making the replay client from the installed game (both layouts), and what patches to old
// releases need besides the archives: the merged archive of small ones (releases up to 182)
// and the loose files of releases below 115. Patcher thread.
#include "Qorva/Replays/ProjectPatch.h"

#include <cstdint>

namespace Qorva {

struct TGamePaths;

// Publisher layout: the configuration, the deploy files and the archive pairs of the installed
// release become the replay client's archives; the locale's managed files (or a download of
// the English locale) its locale archives. Writes "locale.txt" and "version.txt".
void CreatePublisherLayout(TPatchContext& Context, const TClientVersions& Versions, const TGamePaths& Paths);
// Garena layout: every file of the game folder (and of its zip archives) goes into the archive
// of the release it belongs to.
void CreateGarenaLayout(TPatchContext& Context, const TClientVersions& Versions, const TGamePaths& Paths);

// "ClientZips.txt" from the archives present.
void RebuildClientZips(TPatchContext& Context);
// 114 < Release <= 182: above 40 archives, the smallest go into "0.1.0.0.zip".
void MergeSmallArchives(TPatchContext& Context, int64_t Release, const TClientVersions& Versions);
// Release < 115: every entry of the archives up to Release as a loose file, listed in
// "ExtractedFiles.txt".
void ExtractLooseFiles(TPatchContext& Context, int64_t Release, const TClientVersions& Versions,
                       IPatchProgress& Progress);
// The loose files of "ExtractedFiles.txt" go, then the folders left empty.
void DeleteOldLooseFiles(TPatchContext& Context);

} // namespace Qorva
