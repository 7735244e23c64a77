/*
 * Wraps libzip for one archive file: changes pile up in the open zip_t handle, Commit writes them
 * with zip_close, and Reopen then opens the written file fresh for further work. Every name given
 * for writing passes SafeEntryPath before libzip sees it. Bytes handed to Add live in
 * TImpl::Pending until the archive is written, and FPendingBytes counts them plus the sizes of
 * added files so callers can commit early. Entry reads go through a small wrapper that closes
 * libzip's entry handle on every exit path, the thrown ones included.
 */
#include "Halix/Utils/ZipFileHelper.h"

#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"

#include <deque>
#include <fstream>
#include <zip.h>

namespace Halix {

// A leading '/', any ':' (a drive such as "C:x") or an embedded NUL is refused outright. Example:
// "a\..\b" becomes "a/../b", normalizes to "b" and yields Folder/"b"; "..\x" becomes "../x", keeps
// its ".." part after normalizing and yields an empty path.
std::filesystem::path SafeEntryPath(const std::filesystem::path& Folder, std::string Name)
{
    // Archives made on Windows may use backslashes; treat them as separators too.
    Name = ReplaceAll(Name, "\\", "/");
    if (Name.empty() || Name[0] == '/' || Name.find(':') != std::string::npos ||
        Name.find('\0') != std::string::npos)
        return {};
    const std::filesystem::path Relative = std::filesystem::path(Name).lexically_normal();
    if (Relative.empty() || Relative.is_absolute())
        return {};
    for (const auto& Part : Relative)
        if (Part == "..")
            return {};
    return Folder / Relative;
}

bool IsSafeEntryName(std::string_view Name)
{
    // "x" is only a placeholder folder; only whether the result is empty matters.
    return !SafeEntryPath("x", std::string(Name)).empty();
}

// Owns the open handle; destroying it discards whatever was not committed.
struct TZipFile::TImpl {
    zip_t* Zip = nullptr;
    std::deque<std::string> Pending; // bytes of entries added since the archive was opened
    ~TImpl()
    {
        if (Zip)
            zip_discard(Zip);
    }
    zip_int64_t Locate(std::string_view Name) const
    {
        // ZIP_FL_ENC_RAW matches the name against the stored bytes as they are.
        return zip_name_locate(Zip, std::string(Name).c_str(), ZIP_FL_ENC_RAW);
    }
    std::string ErrorText() const { return zip_strerror(Zip); }
};

namespace {

void CheckName(std::string_view Name)
{
    if (!IsSafeEntryName(Name))
        throw TZipError("Refused archive entry outside the replay folder: \"" + std::string(Name) + "\"");
}

std::string NotContained(std::string_view Name)
{
    return "Zip file does not contain \"" + std::string(Name) + "\"";
}

} // namespace

TZipFile::TZipFile(const std::filesystem::path& FileName)
    : FFileName(FileName), FImpl(std::make_unique<TImpl>())
{
    Reopen();
}

TZipFile::~TZipFile() = default;

void TZipFile::Reopen()
{
    if (FImpl->Zip) {
        zip_discard(FImpl->Zip);
        FImpl->Zip = nullptr;
    }
    FImpl->Pending.clear();
    std::error_code Ec;
    // A missing file, a zero-length file or one whose existence cannot be checked opens with
    // ZIP_CREATE | ZIP_TRUNCATE as a new empty archive; any other file must already be a valid
    // archive.
    const bool Empty =
        !std::filesystem::exists(FFileName, Ec) || std::filesystem::file_size(FFileName, Ec) == 0;
    int Error = 0;
    FImpl->Zip = zip_open(FFileName.string().c_str(), Empty ? ZIP_CREATE | ZIP_TRUNCATE : 0, &Error);
    if (!FImpl->Zip) {
        // zip_open reports only an integer code; it is turned into text through a temporary
        // zip_error_t.
        zip_error_t Detail;
        zip_error_init_with_code(&Detail, Error);
        const std::string Text = zip_error_strerror(&Detail);
        zip_error_fini(&Detail);
        throw TZipError(FFileName.string() + " is not a valid archive (" + Text + ")");
    }
    // Reset here because Reopen runs both at construction and after each Commit.
    FPendingBytes = 0;
}

bool TZipFile::Contains(std::string_view Name) const
{
    return FImpl->Locate(Name) >= 0;
}

std::vector<std::string> TZipFile::Names() const
{
    std::vector<std::string> Result;
    const zip_int64_t Count = zip_get_num_entries(FImpl->Zip, 0);
    for (zip_int64_t I = 0; I < Count; ++I)
        if (const char* Name = zip_get_name(FImpl->Zip, static_cast<zip_uint64_t>(I), ZIP_FL_ENC_RAW))
            Result.emplace_back(Name);
    return Result;
}

int64_t TZipFile::EntrySize(std::string_view Name) const
{
    const zip_int64_t Index = FImpl->Locate(Name);
    zip_stat_t Stat;
    zip_stat_init(&Stat);
    if (Index < 0 || zip_stat_index(FImpl->Zip, static_cast<zip_uint64_t>(Index), 0, &Stat) != 0 ||
        !(Stat.valid & ZIP_STAT_SIZE))
        return -1;
    return static_cast<int64_t>(Stat.size);
}

void TZipFile::Add(std::string_view Name, std::string Bytes)
{
    CheckName(Name);
    // libzip reads the bytes when the archive is written: they are kept until then.
    const std::string& Kept = FImpl->Pending.emplace_back(std::move(Bytes));
    // The final 0 tells libzip not to free the buffer; Pending owns it.
    zip_source_t* Source = zip_source_buffer(FImpl->Zip, Kept.data(), Kept.size(), 0);
    if (!Source)
        throw TZipError(FFileName.string() + ": " + FImpl->ErrorText());
    const zip_int64_t Index =
        zip_file_add(FImpl->Zip, std::string(Name).c_str(), Source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (Index < 0) {
        // When zip_file_add fails, the archive has not taken the source, so it is freed here.
        zip_source_free(Source);
        throw TZipError(FFileName.string() + ": " + FImpl->ErrorText());
    }
    zip_set_file_compression(FImpl->Zip, static_cast<zip_uint64_t>(Index), ZIP_CM_DEFLATE, 0);
    FPendingBytes += static_cast<int64_t>(Kept.size());
}

void TZipFile::AddFile(std::string_view Name, const std::filesystem::path& SourceFile)
{
    CheckName(Name);
    zip_source_t* Source = zip_source_file(FImpl->Zip, SourceFile.string().c_str(), 0, -1);
    if (!Source)
        throw TZipError(SourceFile.string() + ": " + FImpl->ErrorText());
    const zip_int64_t Index =
        zip_file_add(FImpl->Zip, std::string(Name).c_str(), Source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (Index < 0) {
        zip_source_free(Source);
        throw TZipError(FFileName.string() + ": " + FImpl->ErrorText());
    }
    zip_set_file_compression(FImpl->Zip, static_cast<zip_uint64_t>(Index), ZIP_CM_DEFLATE, 0);
    // FileSize gives a negative value for an unreadable file; that counts as 0.
    FPendingBytes += std::max<int64_t>(FileSize(SourceFile), 0);
}

void TZipFile::Rename(std::string_view Name, std::string_view NewName)
{
    if (Name.size() != NewName.size())
        throw TZipError("Only renaming to equal length name supported");
    CheckName(NewName);
    const zip_int64_t Index = FImpl->Locate(Name);
    if (Index < 0)
        throw TZipError(NotContained(Name));
    if (zip_file_rename(FImpl->Zip, static_cast<zip_uint64_t>(Index), std::string(NewName).c_str(),
                        ZIP_FL_ENC_UTF_8) != 0)
        throw TZipError(FFileName.string() + ": " + FImpl->ErrorText());
}

// An absent name is ignored; no name check is needed because nothing new is stored.
void TZipFile::Remove(std::string_view Name)
{
    const zip_int64_t Index = FImpl->Locate(Name);
    if (Index >= 0)
        zip_delete(FImpl->Zip, static_cast<zip_uint64_t>(Index));
}

namespace {

// Closes the libzip entry handle when the reader leaves scope, including when an error is thrown.
struct TEntryReader {
    zip_file_t* File;
    ~TEntryReader()
    {
        if (File)
            zip_fclose(File);
    }
};

} // namespace

std::optional<std::string> TZipFile::Read(std::string_view Name, int64_t MaxSize) const
{
    // The size is checked before allocating, so a huge entry is refused without reserving memory;
    // with the default MaxSize of 2^31 a 3 GB entry throws.
    const int64_t Size = EntrySize(Name);
    if (Size < 0)
        return std::nullopt;
    if (Size > MaxSize)
        throw TZipError(FFileName.string() + ": entry too large (" + std::string(Name) + ")");
    TEntryReader Reader{zip_fopen_index(FImpl->Zip, static_cast<zip_uint64_t>(FImpl->Locate(Name)), 0)};
    if (!Reader.File)
        throw TZipError(FFileName.string() + ": " + FImpl->ErrorText());
    std::string Bytes(static_cast<size_t>(Size), '\0');
    // Fewer bytes than the stored size count as a damaged entry.
    if (Size > 0 && zip_fread(Reader.File, Bytes.data(), static_cast<zip_uint64_t>(Size)) != Size)
        throw TZipError(FFileName.string() + ": damaged entry (" + std::string(Name) + ")");
    return Bytes;
}

bool TZipFile::ExtractTo(std::string_view Name, const std::filesystem::path& Target) const
{
    const zip_int64_t Index = FImpl->Locate(Name);
    if (Index < 0)
        return false;
    TEntryReader Reader{zip_fopen_index(FImpl->Zip, static_cast<zip_uint64_t>(Index), 0)};
    if (!Reader.File)
        throw TZipError(FFileName.string() + ": " + FImpl->ErrorText());
    // Creates any missing parent folders of Target.
    ForceDirectories(Target.parent_path());
    // Streamed beside the target and renamed over it: a failure leaves the old copy.
    const std::filesystem::path Part = Target.string() + ".part";
    {
        std::ofstream Out(Part, std::ios::binary | std::ios::trunc);
        if (!Out)
            throw TZipError("Cannot write " + Target.string());
        char Buffer[64 * 1024];
        zip_int64_t Read = 0;
        while ((Read = zip_fread(Reader.File, Buffer, sizeof Buffer)) > 0)
            Out.write(Buffer, static_cast<std::streamsize>(Read));
        // A negative Read is a libzip read error; a failed flush catches write errors such as a
        // full disk.
        if (Read < 0 || !Out.flush()) {
            Out.close();
            DeleteQuietly(Part);
            throw TZipError("Cannot write " + Target.string());
        }
    }
    std::string Error;
    if (!ReplaceFileAtomically(Part, Target, &Error)) {
        DeleteQuietly(Part);
        throw TZipError("Cannot write " + Target.string() + " (" + Error + ")");
    }
    return true;
}

void TZipFile::Commit()
{
    // Counted before closing, because the handle cannot be used after zip_close.
    const bool Empty = zip_get_num_entries(FImpl->Zip, 0) == 0;
    if (zip_close(FImpl->Zip) != 0) {
        const std::string Text = FImpl->ErrorText();
        throw TZipError("Cannot write " + FFileName.string() + " (" + Text + ")");
    }
    FImpl->Zip = nullptr;
    // libzip deletes an archive left without entries; it stays as the empty placeholder.
    if (Empty && !std::filesystem::exists(FFileName))
        std::ofstream(FFileName, std::ios::binary);
    // Gives a fresh handle and clears Pending, whose bytes libzip no longer needs once the archive
    // is written.
    Reopen();
}

} // namespace Halix
