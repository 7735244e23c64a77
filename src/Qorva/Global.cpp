/*
 * Holds the program's process-wide state behind free functions: the settings store pointer, the
 * folders, start flags, the client version list and the default and spectated accounts. Each group
 * has its own guard (atomics for the flags and the store, and one mutex each for the folders, the
 * version list and the accounts), so they can be read from any thread. ResetEnvironment returns
 * all of it to the start values, except the settings store.
 */
#include "Qorva/Global.h"

#include <atomic>
#include <stdexcept>

namespace Qorva {

namespace {

// Not owned here: SetSettings swaps the pointer and returns the previous store to its caller.
std::atomic<Halix::TIniFile*> GSettings{nullptr};

struct TFolders {
    std::mutex Lock;
    std::string App, Data, Replay, ReplayClient, Helper;
};
TFolders& Folders()
{
    static TFolders Value;
    return Value;
}

// All five strings share one accessor through a pointer to member, so each read copies the value
// under the lock and no caller keeps a reference into the shared struct.
std::string ReadFolder(std::string TFolders::*Field)
{
    auto& F = Folders();
    std::lock_guard Guard(F.Lock);
    return F.*Field;
}

void WriteFolder(std::string TFolders::*Field, const std::string& Value)
{
    auto& F = Folders();
    std::lock_guard Guard(F.Lock);
    F.*Field = Value;
}

std::atomic<bool> GShouldRun{false};
std::atomic<bool> GSkipInitialization{false};
std::atomic<float> GScreenScale{1.0F};
std::atomic<bool> GShowWizard{false};
std::atomic<bool> GDatabaseCreated{false};

std::mutex GClientVersionLock;
std::vector<std::string> GClientVersionList;
int32_t GClientVersionsRevision = BuiltInClientVersionsRevision;
Halix::TSignal<> GClientVersionListChanged;

} // namespace

std::string MainWindowTitle()
{
    return std::string(ApplicationName) + " (v" + DisplayVersion + ")";
}

Halix::TIniFile& Settings()
{
    Halix::TIniFile* Store = GSettings.load();
    // Throws rather than handing out a null reference; HasSettings lets callers check first.
    if (!Store)
        throw std::logic_error("the settings store is not installed");
    return *Store;
}

bool HasSettings()
{
    return GSettings.load() != nullptr;
}

Halix::TIniFile* SetSettings(Halix::TIniFile* Store)
{
    return GSettings.exchange(Store);
}

std::string AppDirectory()
{
    return ReadFolder(&TFolders::App);
}
std::string DataDirectory()
{
    return ReadFolder(&TFolders::Data);
}
std::string ReplayDirectory()
{
    return ReadFolder(&TFolders::Replay);
}
std::string ReplayClientDirectory()
{
    return ReadFolder(&TFolders::ReplayClient);
}
std::string HelperExecutable()
{
    return ReadFolder(&TFolders::Helper);
}
void SetAppDirectory(const std::string& Folder)
{
    WriteFolder(&TFolders::App, Folder);
}
void SetDataDirectory(const std::string& Folder)
{
    WriteFolder(&TFolders::Data, Folder);
}
void SetReplayDirectory(const std::string& Folder)
{
    WriteFolder(&TFolders::Replay, Folder);
}
void SetReplayClientDirectory(const std::string& Folder)
{
    WriteFolder(&TFolders::ReplayClient, Folder);
}
void SetHelperExecutable(const std::string& FileName)
{
    WriteFolder(&TFolders::Helper, FileName);
}

bool ShouldRun()
{
    return GShouldRun.load();
}
void SetShouldRun(bool Value)
{
    GShouldRun.store(Value);
}
bool SkipInitialization()
{
    return GSkipInitialization.load();
}
void SetSkipInitialization(bool Value)
{
    GSkipInitialization.store(Value);
}
bool CefAvailable()
{
    return false;
}
bool DotNetAvailable()
{
    return false;
}
float ScreenScale()
{
    return GScreenScale.load();
}
void SetScreenScale(float Value)
{
    // Zero or negative scales become 1: for example, 0 is stored as 1.0, while 1.5 is kept.
    GScreenScale.store(Value > 0 ? Value : 1.0F);
}
bool ShowWizard()
{
    return GShowWizard.load();
}
void SetShowWizard(bool Value)
{
    GShowWizard.store(Value);
}
bool DatabaseCreated()
{
    return GDatabaseCreated.load();
}
void SetDatabaseCreated(bool Value)
{
    GDatabaseCreated.store(Value);
}

std::vector<std::string> ClientVersionList()
{
    std::lock_guard Guard(GClientVersionLock);
    return GClientVersionList;
}

int32_t ClientVersionsRevision()
{
    std::lock_guard Guard(GClientVersionLock);
    return GClientVersionsRevision;
}

void SetClientVersionList(std::vector<std::string> Lines, int32_t Revision)
{
    {
        std::lock_guard Guard(GClientVersionLock);
        GClientVersionList = std::move(Lines);
        GClientVersionsRevision = Revision;
    }
    // The lock is released before Emit, so listeners can call ClientVersionList without blocking
    // on the same non-recursive mutex.
    GClientVersionListChanged.Emit();
}

Halix::TConnection AddClientVersionListListener(std::function<void()> Listener)
{
    return GClientVersionListChanged.Connect(std::move(Listener));
}

// Lets a caller hold the lock across several steps. It must not be held while calling
// ClientVersionList or SetClientVersionList, which lock the same std::mutex.
std::mutex& ClientVersionLock()
{
    return GClientVersionLock;
}

namespace {
struct TAccounts {
    std::mutex Lock; // guards the three below; never held while the listener runs
    TAccount Default{"", "na", 0};
    TAccount Spectated{"", "EUW", 0};
    std::function<void()> OnDefaultUpdate;
};
TAccounts& Accounts()
{
    static TAccounts Instance;
    return Instance;
}
} // namespace

TAccount DefaultAccount()
{
    auto& A = Accounts();
    const std::lock_guard Guard(A.Lock);
    return A.Default;
}

void SetDefaultAccount(const TAccount& Account)
{
    auto& A = Accounts();
    std::function<void()> Listener;
    {
        const std::lock_guard Guard(A.Lock);
        // Changed compares only Name and Id. The whole account is assigned anyway, so other fields
        // update without the listener firing. The listener is copied under the lock and called
        // after it is released, so it can read DefaultAccount.
        const bool Changed = A.Default.Name() != Account.Name() || A.Default.Id() != Account.Id();
        A.Default.Assign(Account);
        if (Changed)
            Listener = A.OnDefaultUpdate;
    }
    if (Listener)
        Listener();
}

void SetDefaultAccountOnUpdate(std::function<void()> Listener)
{
    auto& A = Accounts();
    const std::lock_guard Guard(A.Lock);
    A.OnDefaultUpdate = std::move(Listener);
}

TAccount SpectatedAccount()
{
    auto& A = Accounts();
    const std::lock_guard Guard(A.Lock);
    return A.Spectated;
}

void SetSpectatedAccount(const TAccount& Account)
{
    auto& A = Accounts();
    const std::lock_guard Guard(A.Lock);
    A.Spectated.Assign(Account);
}

void ResetSpectatedAccount()
{
    SetSpectatedAccount(TAccount("", "EUW", 0));
}

void ResetEnvironment()
{
    // Each folder is cleared through WriteFolder, so each write takes the folders' lock.
    for (auto Field :
         {&TFolders::App, &TFolders::Data, &TFolders::Replay, &TFolders::ReplayClient, &TFolders::Helper})
        WriteFolder(Field, "");
    GShouldRun = false;
    GSkipInitialization = false;
    GScreenScale = 1.0F;
    GShowWizard = false;
    GDatabaseCreated = false;
    // SetClientVersionList emits the change signal, so connected listeners run during a reset.
    SetClientVersionList({}, BuiltInClientVersionsRevision);
    // The listener is removed before the account is reset, so that reset notifies nobody.
    SetDefaultAccountOnUpdate(nullptr);
    SetDefaultAccount(TAccount("", "na", 0));
    ResetSpectatedAccount();
}

} // namespace Qorva
