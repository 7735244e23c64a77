// The stand-in for "League of Legends.exe" in spectator mode. Started with the game's command line
//   "8394" "LoLLauncher.exe" "" "<verb> <host:port> <key> <game id> <platform>" "-UseRads"
// it does what the game does with a spectator endpoint:
//   1. asks "version" and "getGameMetaData/<platform>/<game>/1/token";
//   2. asks "getLastChunkInfo/<platform>/<game>/0/token";
//   3. fetches the start-up chunks 1 ... endStartupChunkId;
//   4. chooses where to start: at the first chunk of play with key frame 1 when the first answer
//      already announces the end of the game (a complete game), else at its "nextChunkId" with
//      its "keyFrameId" (joining a game in progress), and fetches that key frame;
//   5. writes "GAMESTATE_GAMELOOP Begin" to its game log, as the game does once it has loaded;
//   6. fetches every chunk and key frame as chunk information announces them, polling again
//      after "nextAvailableChunk" milliseconds, until it has every chunk up to "endGameChunkId";
//   7. writes "End game message processed!" to its log, its report, and exits.
//
// Environment:
//   STANDIN_REPORT            the JSON report's path (what it asked, what it received with
//                             SHA-256 digests, its arguments, command line and working folder)
//   STANDIN_LOG_FILE          its game log; default <root>/Logs/GameLogs/<time>/<time>_<pid>_r3dlog.txt
//                             (publisher layout) or ./Logs/GameLogs/... (Garena layout, replay client)
//   STANDIN_TIMEOUT_MS        the whole run's limit (default 60000)
//   STANDIN_REQUEST_TIMEOUT_MS one request's limit (default 5000)
//   STANDIN_MAX_POLL_MS       the longest wait between chunk-information polls (default 1000)
// Exit codes: 0 played to the end; 2 no spectator parameter; 3 endpoint unreachable or an
// answer that is not usable; 4 time-out; 6 reached the end but some chunk or key frame was missing.
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Strings.h"
#include "fakes/FakeSpectatorServer.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <httplib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Halix::TJson;
using Clock = std::chrono::steady_clock;

namespace {

enum TExitCode { ExitOk = 0, ExitUsage = 2, ExitEndpoint = 3, ExitTimeout = 4, ExitMissing = 6 };

int64_t EnvInt(const char* Name, int64_t Default)
{
    const char* V = std::getenv(Name);
    return V ? Halix::StrToInt64Def(V, Default) : Default;
}

struct TFailure {
    TExitCode Code;
    std::string Message;
};

class TStandIn {
  public:
    TStandIn(int Argc, char** Argv)
    {
        for (int I = 0; I < Argc; ++I)
            FArguments.emplace_back(Argv[I]);
        std::error_code Ec;
        FWorkingDirectory = fs::current_path(Ec).string();
        FDeadline = Clock::now() + std::chrono::milliseconds(EnvInt("STANDIN_TIMEOUT_MS", 60000));
        FRequestTimeout = EnvInt("STANDIN_REQUEST_TIMEOUT_MS", 5000);
        FMaxPoll = EnvInt("STANDIN_MAX_POLL_MS", 1000);
        FReport["arguments"] = FArguments;
        FReport["commandLine"] = Halix::QuoteCommandLine(FArguments);
        FReport["workingDirectory"] = FWorkingDirectory;
        FReport["requests"] = TJson::array();
        FReport["chunks"] = TJson::object();
        FReport["keyFrames"] = TJson::object();
    }

    int Run()
    {
        int Code = ExitOk;
        try {
            Play();
            if (FMissing)
                Code = ExitMissing;
        } catch (const TFailure& F) {
            Code = F.Code;
            FReport["error"] = F.Message;
        }
        FReport["exitCode"] = Code;
        if (const char* Path = std::getenv("STANDIN_REPORT"))
            Halix::WriteFileAtomically(Path, FReport.dump(2));
        return Code;
    }

  private:
    void Play()
    {
        ParseMode();
        FClient = std::make_unique<httplib::Client>(FHost, FPort);
        const auto Seconds = std::chrono::milliseconds(FRequestTimeout);
        FClient->set_connection_timeout(Seconds);
        FClient->set_read_timeout(Seconds);
        FClient->set_write_timeout(Seconds);

        const std::string GamePart = FPlatform + "/" + FGameId + "/";
        if (Get("version").status != 200)
            throw TFailure{ExitEndpoint, "no version"};
        const auto Meta = Halix::JsonParse(Get("getGameMetaData/" + GamePart + "1/token").body);
        if (!Meta || !Meta->is_object())
            throw TFailure{ExitEndpoint, "no game metadata"};
        TJson Info = Poll(GamePart);
        const int32_t EndStartup =
            Halix::JsonInt(Info, "endStartupChunkId", Halix::JsonInt(*Meta, "endStartupChunkId"));
        for (int32_t C = 1; C <= EndStartup; ++C)
            Fetch("getGameDataChunk", GamePart, C, "chunks");

        const int32_t End = Halix::JsonInt(Info, "endGameChunkId");
        int32_t NextChunk, NextKeyFrame;
        if (End > 0 && Halix::JsonInt(Info, "chunkId") >= End) {
            NextChunk = EndStartup + 1;
            NextKeyFrame = 1;
        } else {
            NextChunk = Halix::JsonInt(Info, "nextChunkId");
            if (NextChunk <= 0)
                NextChunk = std::max(Halix::JsonInt(Info, "chunkId"), EndStartup + 1);
            NextKeyFrame = std::max(Halix::JsonInt(Info, "keyFrameId"), 1);
        }
        FReport["start"] = {{"chunkId", NextChunk}, {"keyFrameId", NextKeyFrame}};
        Fetch("getKeyFrame", GamePart, NextKeyFrame++, "keyFrames");
        bool Begun = false;
        for (;;) {
            const int32_t Available = Halix::JsonInt(Info, "chunkId");
            for (; NextChunk <= Available; ++NextChunk)
                Fetch("getGameDataChunk", GamePart, NextChunk, "chunks");
            for (; NextKeyFrame <= Halix::JsonInt(Info, "keyFrameId"); ++NextKeyFrame)
                Fetch("getKeyFrame", GamePart, NextKeyFrame, "keyFrames");
            if (!Begun) {
                GameLog("GAMESTATE_GAMELOOP Begin");
                Begun = true;
            }
            const int32_t GameEnd = Halix::JsonInt(Info, "endGameChunkId");
            if (GameEnd > 0 && NextChunk > GameEnd)
                break;
            const int64_t Wait = std::clamp<int64_t>(Halix::JsonInt(Info, "nextAvailableChunk"), 0, FMaxPoll);
            std::this_thread::sleep_for(std::chrono::milliseconds(Wait));
            Info = Poll(GamePart);
        }
        GameLog("End game message processed!");
    }

    // The mode parameter: "<verb> <host:port> <key> <game id> <platform>".
    void ParseMode()
    {
        for (size_t I = 1; I < FArguments.size(); ++I) {
            const auto Words = Halix::Split(FArguments[I], ' ');
            if (Words.size() != 5 || (Words[0] != "spectator" && Words[0] != "replay"))
                continue;
            const size_t Colon = Words[1].rfind(':');
            const auto Port =
                Colon == std::string::npos ? std::nullopt : Halix::ParseInt32(Words[1].substr(Colon + 1));
            if (!Port || !Halix::ParseInt64(Words[3]))
                continue;
            FHost = Words[1].substr(0, Colon);
            FPort = *Port;
            FPlatform = Words[4];
            FGameId = Words[3];
            FReport["mode"] = {{"verb", Words[0]},
                               {"endpoint", Words[1]},
                               {"key", Words[2]},
                               {"gameId", Words[3]},
                               {"platform", Words[4]}};
            return;
        }
        throw TFailure{ExitUsage, "no spectator parameter"};
    }

    httplib::Result Request(const std::string& Path)
    {
        if (Clock::now() > FDeadline)
            throw TFailure{ExitTimeout, "timed out before " + Path};
        return FClient->Get("/observer-mode/rest/consumer/" + Path);
    }

    httplib::Response Get(const std::string& Path)
    {
        auto Res = Request(Path);
        TJson Entry = {{"path", Path}};
        if (!Res) {
            Entry["error"] = httplib::to_string(Res.error());
            FReport["requests"].push_back(Entry);
            throw TFailure{ExitEndpoint, Path + ": " + httplib::to_string(Res.error())};
        }
        Entry["status"] = Res->status;
        Entry["bytes"] = Res->body.size();
        FReport["requests"].push_back(Entry);
        return *Res;
    }

    TJson Poll(const std::string& GamePart)
    {
        const auto Res = Get("getLastChunkInfo/" + GamePart + "0/token");
        const auto Info = Halix::JsonParse(Res.body);
        if (Res.status != 200 || !Info || !Info->is_object())
            throw TFailure{ExitEndpoint, "unusable chunk information"};
        return *Info;
    }

    void Fetch(const std::string& Kind, const std::string& GamePart, int32_t Id, const char* Section)
    {
        const auto Res = Get(Kind + "/" + GamePart + std::to_string(Id) + "/token");
        if (Res.status != 200) {
            FMissing = true;
            return;
        }
        FReport[Section][std::to_string(Id)] = Fakes::Sha256Hex(Res.body);
    }

    void GameLog(const std::string& Event)
    {
        if (FLogFile.empty())
            FLogFile = LogFileName();
        char Prefix[32];
        const double Seconds = 12.0 + std::chrono::duration<double>(Clock::now() - FStarted)
                                          .count(); // never 0: a 0 time means "not yet"
        std::snprintf(Prefix, sizeof Prefix, "%010.3f|", Seconds);
        std::error_code Ec;
        fs::create_directories(fs::path(FLogFile).parent_path(), Ec);
        Halix::AppendToFile(FLogFile, std::string(Prefix) + "     0.0000kb|      0us| " + Event + "\n");
        FReport["gameLog"] = FLogFile;
    }

    std::string LogFileName() const
    {
        if (const char* Path = std::getenv("STANDIN_LOG_FILE"))
            return Path;
        const size_t Rads = FWorkingDirectory.find("/RADS/");
        const fs::path Root = Rads == std::string::npos ? fs::path(FWorkingDirectory)
                                                        : fs::path(FWorkingDirectory.substr(0, Rads));
        char Stamp[32];
        const std::time_t Now = std::time(nullptr);
        std::tm Tm{};
        localtime_r(&Now, &Tm);
        std::strftime(Stamp, sizeof Stamp, "%Y-%m-%dT%H-%M-%S", &Tm);
        // Each run writes its own log, as the game does (two runs may start within a second).
        const std::string Name = std::string(Stamp) + "_" + std::to_string(::getpid()) + "_r3dlog.txt";
        return (Root / "Logs" / "GameLogs" / Stamp / Name).string();
    }

    std::vector<std::string> FArguments;
    std::string FWorkingDirectory;
    Clock::time_point FStarted = Clock::now();
    Clock::time_point FDeadline;
    int64_t FRequestTimeout = 5000;
    int64_t FMaxPoll = 1000;
    std::string FHost, FPlatform, FGameId, FLogFile;
    int FPort = 0;
    std::unique_ptr<httplib::Client> FClient;
    bool FMissing = false;
    TJson FReport;
};

} // namespace

int main(int Argc, char** Argv)
{
    return TStandIn(Argc, Argv).Run();
}
