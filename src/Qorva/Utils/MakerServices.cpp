/*
 * Builds requests to the maker's web service from deployment settings: the base address, the user
 * agent, remote configuration downloads, multipart uploads to the mail script, and counter hits.
 * Each call reads its settings when it is made. A call with a missing setting returns empty or
 * false after LogUnconfiguredOnce. UploadMailForm is the single sender for SendMail, SendFiles and
 * SendNamedFiles, which only fill the form fields first. Every request uses a new HTTP client
 * bound to the calling thread's stop token.
 */
#include "Qorva/Utils/MakerServices.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/General.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace Qorva {

namespace {

// The remote files are a few kilobytes of JSON; a larger answer is not one of them.
constexpr size_t MaxRemoteConfigBytes = 4 << 20;

std::string WithoutTrailingSlash(std::string Url)
{
    // Strips every trailing slash, so a base ending in "//" loses both, and an appended path
    // starting with "/" never doubles it.
    while (!Url.empty() && Url.back() == '/')
        Url.pop_back();
    return Url;
}

// "file" + position: missing files are skipped but keep their number.
std::vector<TUploadFile> NumberedFiles(const std::vector<std::string>& Files)
{
    // {"a.log", "gone.txt", "b.txt"} gives file0, file1, file2. When gone.txt is missing,
    // UploadMailForm drops file1 and b.txt still goes in file2.
    std::vector<TUploadFile> Result;
    for (size_t I = 0; I < Files.size(); ++I)
        Result.push_back({"file" + std::to_string(I), Files[I]});
    return Result;
}

// Sends the form to the mail script; shared by SendMail and the file uploads.
bool UploadMailForm(Halix::THttpMultipartForm Form, const std::vector<TUploadFile>& Files)
{
    const std::string Base = MakerServiceURL();
    if (Base.empty()) {
        LogUnconfiguredOnce("Mail upload", DeploymentKey::MakerServiceURL);
        return false;
    }
    // The error_code overload keeps a bad path from throwing. Anything that is not a regular file,
    // a folder included, is left out without a log line.
    for (const auto& File : Files) {
        std::error_code Ec;
        if (std::filesystem::is_regular_file(File.FileName, Ec))
            Form.AddFile(File.Field, File.FileName);
    }
    auto Client = Halix::NewHttpClient();
    Client.UserAgent = ProgramUserAgent();
    Client.ReadTimeout = 5000;
    Client.SetStopToken(Halix::CurrentStopToken());
    const auto Response = Client.Post(Base + "/assets/scripts/mail.php?v=" + GetApplicationVersion(), Form);
    if (!Response.Ok()) {
        Halix::Log("Failed to upload files (" + Response.Error + ")");
        return false;
    }
    return true;
}

std::string RandomLetters(size_t Count)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    thread_local std::mt19937 Random{std::random_device{}()};
    // sizeof Letters is 53, the 52 letters plus the terminating zero, so the range 0..51 never
    // picks the terminator. The generator is thread_local and seeded once per thread, so
    // concurrent callers share no state.
    std::uniform_int_distribution<size_t> Pick(0, sizeof Letters - 2);
    std::string Result;
    for (size_t I = 0; I < Count; ++I)
        Result += Letters[Pick(Random)];
    return Result;
}

} // namespace

std::string MakerServiceURL()
{
    return WithoutTrailingSlash(DeploymentValue(DeploymentKey::MakerServiceURL));
}

std::string ProgramUserAgent()
{
    std::string Agent = std::string("Quillane2 via IdHTTP/") + ProgramVersion;
    const std::string Mail = DeploymentValue(DeploymentKey::SupportEmail);
    if (!Mail.empty())
        Agent += " (contact: " + Mail + ")";
    return Agent;
}

void InstallProgramUserAgent()
{
    Halix::SetDefaultUserAgent(ProgramUserAgent());
}

std::string FetchRemoteConfigFile(const std::string& PasteId, const std::string& MirrorName)
{
    std::vector<std::string> Urls;
    const std::string Paste = DeploymentValue(DeploymentKey::PasteServiceURL);
    // The paste address needs both the service address and the id. If either is empty the paste
    // step is skipped and logged once under the service key.
    if (!Paste.empty() && !PasteId.empty())
        Urls.push_back(Paste + PasteId);
    else
        LogUnconfiguredOnce("Remote configuration (paste service)", DeploymentKey::PasteServiceURL);
    // A set PasteMirrorURL replaces the config_mirror path of the maker service; it is not tried
    // as well.
    const std::string MirrorBase = DeploymentValue(DeploymentKey::PasteMirrorURL);
    if (!MirrorBase.empty())
        Urls.push_back(MirrorBase + MirrorName);
    else if (const std::string Base = MakerServiceURL(); !Base.empty())
        Urls.push_back(Base + "/assets/scripts/config_mirror/" + MirrorName);
    else
        LogUnconfiguredOnce("Remote configuration (mirror)", DeploymentKey::MakerServiceURL);
    if (Urls.empty())
        return {};

    auto Client = Halix::NewHttpClient();
    Client.HandleRedirects = true;
    Client.SetStopToken(Halix::CurrentStopToken());
    std::vector<std::string> Errors;
    for (const auto& Url : Urls) {
        std::string Body;
        bool TooLarge = false;
        // Body and TooLarge are fresh for each address. If 4,194,000 bytes are stored and a
        // 500-byte chunk arrives, the total of 4,194,500 is over the 4,194,304 limit, so the chunk
        // is not appended and the callback returns false. The flag then decides whether the error
        // entry names the size or Response.Error.
        const auto Response = Client.Get(Url, [&](std::string_view Data) {
            TooLarge = Body.size() + Data.size() > MaxRemoteConfigBytes;
            if (!TooLarge)
                Body.append(Data);
            return !TooLarge;
        });
        if (Response.Ok())
            return Body;
        Errors.push_back(TooLarge ? Url + " is larger than " + std::to_string(MaxRemoteConfigBytes) + " bytes"
                                  : Response.Error);
    }
    Halix::Log("Failed retrieving remote config file (" + MirrorName + ", " +
               Halix::Trim(Halix::Join(Errors, "   ")) + ")");
    return {};
}

std::string TRemoteConfig::GetStreams()
{
    return FetchRemoteConfigFile(DeploymentValue(DeploymentKey::PasteStreamsId), "streams.txt");
}

std::string TRemoteConfig::GetStatus()
{
    return FetchRemoteConfigFile(DeploymentValue(DeploymentKey::PasteConfigId), "status.txt");
}

std::string TRemoteConfig::GetBadges()
{
    return FetchRemoteConfigFile(DeploymentValue(DeploymentKey::PasteBadgesId), "badges.txt");
}

bool SendMail(const std::string& MailFrom, const std::string& Category, const std::string& MailSubject,
              const std::string& MailMessage, const std::vector<std::string>& Files)
{
    Halix::THttpMultipartForm Form;
    Form.AddField("MailFrom", MailFrom);
    Form.AddField("Category", Category);
    // Subject and message carry a UTF-8 charset and 8bit transfer encoding, unlike the plain
    // MailFrom and Category fields.
    Form.AddTextField("MailSubject", MailSubject, "utf-8", "8bit");
    Form.AddTextField("MailMessage", MailMessage, "utf-8", "8bit");
    return UploadMailForm(std::move(Form), NumberedFiles(Files));
}

bool SendFiles(const std::string& Category, const std::vector<std::string>& Files)
{
    return SendNamedFiles(Category, NumberedFiles(Files));
}

bool SendNamedFiles(const std::string& Category, const std::vector<TUploadFile>& Files)
{
    Halix::THttpMultipartForm Form;
    Form.AddField("Category", Category);
    return UploadMailForm(std::move(Form), Files);
}

bool CountVisit(int32_t Kind, int32_t RegionIndex)
{
    const std::string Base = WithoutTrailingSlash(DeploymentValue(DeploymentKey::CounterURL));
    const std::string Id =
        DeploymentValue(Kind == 1 ? DeploymentKey::CounterGameId : DeploymentKey::CounterMonthlyId);
    if (Base.empty() || Id.empty()) {
        LogUnconfiguredOnce("Visitor counter", Base.empty() ? DeploymentKey::CounterURL
                                                            : (Kind == 1 ? DeploymentKey::CounterGameId
                                                                         : DeploymentKey::CounterMonthlyId));
        return false;
    }
    // Kind 1 sends RegionIndex + 1000 in both sw and sh, so region index 3 gives "1003". Every
    // other kind uses the monthly id and "0".
    const std::string N = std::to_string(Kind == 1 ? RegionIndex + 1000 : 0);
    // Up to three tries, each with a new client and a new 12-letter ua value, with no wait between
    // them. The first Ok response ends the loop.
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        auto Client = Halix::NewHttpClient();
        Client.SetStopToken(Halix::CurrentStopToken());
        const auto Response = Client.Get(Base + "/fc.php?id=" + Id + "&v=1&w=0&ua=" + RandomLetters(12) +
                                         "&sw=" + N + "&sh=" + N + "&rand=42");
        if (Response.Ok())
            return true;
    }
    return false;
}

} // namespace Qorva
