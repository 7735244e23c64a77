#include "Qorva/Replays/ReleaseDownloads.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/ReleaseManifest.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <zlib.h>

namespace Qorva {

std::string ReleaseServerBase()
{
    std::string Base = DeploymentValue(DeploymentKey::ReleaseServerURL);
    while (!Base.empty() && Base.back() == '/')
        Base.pop_back();
    return Base;
}

// ---- TDownloadedFile ----

TDownloadedFile::~TDownloadedFile()
{
    Clear();
}

TDownloadedFile::TDownloadedFile(TDownloadedFile&& Other) noexcept
    : Bytes(std::move(Other.Bytes)), Staged(std::move(Other.Staged))
{
    Other.Staged.clear();
}

TDownloadedFile& TDownloadedFile::operator=(TDownloadedFile&& Other) noexcept
{
    if (this != &Other) {
        Clear();
        Bytes = std::move(Other.Bytes);
        Staged = std::move(Other.Staged);
        Other.Staged.clear();
    }
    return *this;
}

void TDownloadedFile::Clear()
{
    if (!Staged.empty())
        Halix::DeleteQuietly(Staged);
    Staged.clear();
}

namespace {

using TKind = TPatchError::TKind;

std::string EncodePath(const std::string& Path)
{
    return Halix::ReplaceAll(Path, " ", "%20");
}

// Inflates the zlib stream in Source into Target; the inflated size must be Expected.
std::string InflateFile(const std::filesystem::path& Source, const std::filesystem::path& Target,
                        int64_t Expected)
{
    std::ifstream In(Source, std::ios::binary);
    std::ofstream Out(Target, std::ios::binary | std::ios::trunc);
    if (!In || !Out)
        throw TPatchError(TKind::CannotAccess, "\"" + Target.string() + "\"");
    z_stream Stream{};
    if (inflateInit2(&Stream, 15 + 32) != Z_OK)
        throw std::bad_alloc();
    std::vector<char> Input(1 << 16), Output(1 << 16);
    int64_t Written = 0;
    int Status = Z_OK;
    while (Status != Z_STREAM_END) {
        In.read(Input.data(), static_cast<std::streamsize>(Input.size()));
        Stream.avail_in = static_cast<uInt>(In.gcount());
        Stream.next_in = reinterpret_cast<Bytef*>(Input.data());
        if (Stream.avail_in == 0)
            break;
        do {
            Stream.avail_out = static_cast<uInt>(Output.size());
            Stream.next_out = reinterpret_cast<Bytef*>(Output.data());
            Status = inflate(&Stream, Z_NO_FLUSH);
            if (Status != Z_OK && Status != Z_STREAM_END && Status != Z_BUF_ERROR) {
                inflateEnd(&Stream);
                return "the data is not a valid compressed stream";
            }
            const size_t Have = Output.size() - Stream.avail_out;
            Written += static_cast<int64_t>(Have);
            if (Written > Expected) {
                inflateEnd(&Stream);
                return "it inflates past its size of " + std::to_string(Expected) + " bytes";
            }
            if (!Out.write(Output.data(), static_cast<std::streamsize>(Have))) {
                inflateEnd(&Stream);
                throw TPatchError(TKind::NoSpace, Target.string());
            }
        } while (Stream.avail_out == 0 && Status != Z_STREAM_END);
    }
    inflateEnd(&Stream);
    if (Status != Z_STREAM_END)
        return "the compressed stream is cut short";
    if (Written != Expected)
        return "it has " + std::to_string(Written) + " bytes instead of " + std::to_string(Expected);
    if (!Out.flush())
        throw TPatchError(TKind::NoSpace, Target.string());
    return {};
}

// The most a compressed body of a file of Size bytes may take (deflate's worst case, generously).
int64_t BodyLimit(int64_t Size)
{
    return Size + Size / 100 + 64 * 1024;
}

} // namespace

std::filesystem::path CreateStagingFile(const std::filesystem::path& Folder)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 Random(std::random_device{}());
    std::uniform_int_distribution<size_t> Pick(0, sizeof(Letters) - 2);
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        std::string Name = "tmp_";
        for (int I = 0; I < 4; ++I)
            Name += Letters[Pick(Random)];
        const std::filesystem::path Candidate = Folder / Name;
        if (std::filesystem::exists(Candidate) || std::filesystem::exists(Candidate.string() + "_dec"))
            continue;
        if (FILE* File = std::fopen(Candidate.string().c_str(), "wbx")) {
            std::fclose(File);
            return Candidate;
        }
    }
    throw TPatchError(TKind::CannotAccess, "\"" + (Folder / "tmp_").string() + "\"");
}

TReleaseServer::TReleaseServer(std::string Base, TPatcherTimings Timings, std::stop_token Stop)
    : FBase(std::move(Base)), FTimings(Timings), FStop(std::move(Stop))
{
    if (FBase.empty())
        throw TPatchError(TKind::Download,
                          "No release server is configured (set " +
                              std::string(DeploymentKey::ReleaseServerURL) + " in quillane2.conf or " +
                              DeploymentEnvironmentName(DeploymentKey::ReleaseServerURL) + ")");
}

TPackageList TReleaseServer::GetPackageList(int64_t Release, const std::string& Identifier,
                                            const std::function<void(int64_t, int64_t)>& Progress) const
{
    TPackageList Result;
    if (Release <= 0) // nothing installed
        return Result;
    int64_t Current = Release;
    int32_t Steps = 0;
    int32_t Failures = 0;
    std::string LastError;
    for (;;) {
        if (FStop.stop_requested())
            throw TPatchError(TKind::Download, "Aborted");
        const std::string Url = FBase + "/releases/live/projects/" + Identifier + "/releases/" +
                                TReleaseManifest::VersionStr(Current) + "/releasemanifest";
        Halix::THttpClient Client = Halix::NewHttpClient();
        Client.ConnectTimeout = FTimings.HttpTimeoutMs;
        Client.ReadTimeout = FTimings.HttpTimeoutMs;
        Client.SetStopToken(FStop);
        if (Progress)
            Client.SetProgress(Progress);
        const Halix::THttpResponse Response = Client.Get(Url);
        if (Response.Status == 404) {
            if (Steps >= FTimings.ListFallbackSteps || Current <= 0) {
                LastError = "no release at or below " + TReleaseManifest::VersionStr(Release) + " was found";
                break;
            }
            Halix::Log("Replay patching: " + Url + " not found, trying the previous release");
            --Current;
            ++Steps;
            Failures = 0;
            continue;
        }
        if (Response.Ok()) {
            try {
                Result.Entries = PackageEntries(TReleaseManifest(Response.Body));
                Result.Release = Current;
                for (const auto& Line : AdditionalManifestEntries(
                         Halix::LoadResourceText("additional_manifest_entries"), Current, Identifier))
                    if (auto Entry = ParsePackageLine(Line))
                        Result.Entries.push_back(std::move(*Entry));
                return Result;
            } catch (const std::exception& Error) {
                LastError = std::string("the file list is damaged (") + Error.what() + ")";
            }
        } else {
            LastError = Response.Error;
        }
        Halix::Log("Replay patching: cannot fetch " + Url + ": " + LastError);
        if (++Failures >= FTimings.ListAttempts)
            break;
        if (!Halix::InterruptibleSleep(FTimings.ListRetryDelayMs) || FStop.stop_requested())
            throw TPatchError(TKind::Download, "Aborted");
    }
    throw TPatchError(TKind::Download, "The file list of " + Identifier + " " +
                                           TReleaseManifest::VersionStr(Release) +
                                           " could not be fetched: " + LastError);
}

std::string TReleaseServer::FileUrl(const std::string& Identifier, const std::string& Version,
                                    const std::string& Path) const
{
    return FBase + "/releases/live/projects/" + Identifier + "/releases/" + Version + "/files/" +
           EncodePath(Path) + ".compressed";
}

TDownloadedFile TReleaseServer::Download(const std::string& Identifier, const std::string& Version,
                                         const TChangeInfo& File,
                                         const std::filesystem::path& StagingFolder) const
{
    const std::string Url = FileUrl(Identifier, Version, File.FileName);
    std::string LastError;
    for (int32_t Attempt = 1; Attempt <= FTimings.FileAttempts; ++Attempt) {
        if (FStop.stop_requested())
            throw TPatchError(TKind::Download, "Aborted");
        try {
            return DownloadOnce(Url, File, StagingFolder);
        } catch (const TPatchError& Error) {
            if (Error.Kind() != TKind::Download)
                throw;
            LastError = Error.what();
        }
        Halix::Log("Replay patching: download of " + Url + " failed (attempt " + std::to_string(Attempt) +
                   "): " + LastError);
        if (Attempt < FTimings.FileAttempts && !Halix::InterruptibleSleep(FTimings.FileRetryDelayMs))
            throw TPatchError(TKind::Download, "Aborted");
    }
    throw TPatchError(TKind::Download, File.FileName + " of release " + Version + ": " + LastError);
}

TDownloadedFile TReleaseServer::DownloadOnce(const std::string& Url, const TChangeInfo& File,
                                             const std::filesystem::path& StagingFolder) const
{
    Halix::THttpClient Client = Halix::NewHttpClient();
    Client.ConnectTimeout = FTimings.HttpTimeoutMs;
    Client.ReadTimeout = FTimings.HttpTimeoutMs;
    Client.AcceptEncoding.clear(); // the file itself is the compressed stream
    Client.SetStopToken(FStop);
    const int64_t Limit = BodyLimit(File.Size);
    TDownloadedFile Result;

    if (File.Size > FTimings.LargeFileBytes) {
        TDownloadedFile Compressed;
        Compressed.Staged = CreateStagingFile(StagingFolder);
        int64_t Received = 0;
        bool TooLarge = false;
        {
            std::ofstream Out(Compressed.Staged, std::ios::binary | std::ios::trunc);
            const auto Response = Client.Get(Url, [&](std::string_view Chunk) {
                Received += static_cast<int64_t>(Chunk.size());
                if (Received > Limit) {
                    TooLarge = true;
                    return false;
                }
                return static_cast<bool>(Out.write(Chunk.data(), static_cast<std::streamsize>(Chunk.size())));
            });
            if (TooLarge)
                throw TPatchError(TKind::Download, "the answer is larger than the file can be");
            if (!Response.Ok())
                throw TPatchError(TKind::Download, Response.Error);
            if (!Out.flush())
                throw TPatchError(TKind::NoSpace, Compressed.Staged.string());
        }
        Result.Staged = Compressed.Staged.string() + "_dec";
        if (const std::string Problem = InflateFile(Compressed.Staged, Result.Staged, File.Size);
            !Problem.empty())
            throw TPatchError(TKind::Download, "the downloaded file is damaged: " + Problem);
        if (!File.Md5.empty() && Halix::FileMD5(Result.Staged) != File.Md5)
            throw TPatchError(TKind::Download, "the downloaded file does not have its digest");
        return Result;
    }

    std::string Body;
    bool TooLarge = false;
    const auto Response = Client.Get(Url, [&](std::string_view Chunk) {
        if (static_cast<int64_t>(Body.size() + Chunk.size()) > Limit) {
            TooLarge = true;
            return false;
        }
        Body.append(Chunk);
        return true;
    });
    if (TooLarge)
        throw TPatchError(TKind::Download, "the answer is larger than the file can be");
    if (!Response.Ok())
        throw TPatchError(TKind::Download, Response.Error);
    auto Inflated = Halix::DecompressStream(Body, static_cast<size_t>(File.Size));
    if (!Inflated)
        throw TPatchError(TKind::Download, "the downloaded file is damaged (not a compressed stream of " +
                                               std::to_string(File.Size) + " bytes)");
    if (static_cast<int64_t>(Inflated->size()) != File.Size)
        throw TPatchError(TKind::Download, "the downloaded file has " + std::to_string(Inflated->size()) +
                                               " bytes instead of " + std::to_string(File.Size));
    if (!File.Md5.empty() && Halix::BytesMD5(*Inflated) != File.Md5)
        throw TPatchError(TKind::Download, "the downloaded file does not have its digest");
    Result.Bytes = std::move(*Inflated);
    return Result;
}

} // namespace Qorva
