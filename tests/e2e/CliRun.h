#pragma once
// Runs a command line of the command-line program through the shell and collects what it said
// and how it ended, for the end-to-end tests of its commands.
#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace TestSupport {

struct TCliRun {
    int Code = -1; // -1: ended by a signal
    std::string Out;
    std::string Err; // empty when merged into Out
};

// The path of quillane2-cli in the build.
inline std::string CliProgram()
{
    return std::string(QUILLANE_BINARY_DIR) + "/src/quillane2-cli";
}

// Runs Command (quoted by the caller) with sh; its standard error goes to Err, or into Out when
// MergeErr.
inline TCliRun RunCommand(const std::string& Command, bool MergeErr = false)
{
    const TTempDir ErrDir;
    const std::string ErrFile = (ErrDir / "stderr.txt").string();
    const std::string Line = Command + (MergeErr ? " 2>&1" : " 2>'" + ErrFile + "'");
    TCliRun R;
    FILE* P = ::popen(Line.c_str(), "r");
    if (!P)
        return R;
    std::array<char, 4096> Buffer;
    size_t N;
    while ((N = std::fread(Buffer.data(), 1, Buffer.size(), P)) > 0)
        R.Out.append(Buffer.data(), N);
    const int Status = ::pclose(P);
    // The shell reports a child ended by a signal as 128 + its number.
    R.Code = WIFEXITED(Status) && WEXITSTATUS(Status) < 128 ? WEXITSTATUS(Status) : -1;
    if (!MergeErr)
        R.Err = ReadAll(ErrFile);
    return R;
}

} // namespace TestSupport
