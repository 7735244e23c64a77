#pragma once
// A minimal reader and writer for the League client's YAML settings files (for example its
// "system.yaml"). It does not parse YAML: it edits the file line by line, finding a dotted path
// ("install.globals.region") by indentation, and writes back every line it did not change
// byte for byte, each with its own line ending. No lock: one thread uses an object at a time.
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

class TYAMLFile {
  public:
    // Loads the file when it exists (a missing or unreadable file starts empty).
    explicit TYAMLFile(std::string FileName);

    // Default when the path is not found; otherwise the text after the line's first ":",
    // trimmed, double quotes removed, and every following line without ":" appended after a
    // line break (block values such as lists).
    std::string GetProperty(std::string_view Prop, std::string_view Default = {}) const;
    bool PropertyExists(std::string_view Prop) const;
    // Sets the value, creating the missing levels below the deepest existing parent, and saves.
    void SetProperty(std::string_view Prop, std::string_view Value);
    // Deletes the path's line and its continuation lines (nested keys stay) and saves.
    void RemoveProperty(std::string_view Prop);
    // Writes the lines back; false when the file could not be written (the changes then live
    // in memory only).
    bool Save();

    const std::vector<std::string>& Contents() const { return FContents; }
    const std::string& FileName() const { return FFileName; }
    // The indentation unit: the leading spaces of the first line that begins with a space.
    const std::string& Indent() const { return FIndent; }

    // The line index of the path, or -1.
    int32_t FindProperty(std::string_view Prop) const;

  private:
    void InsertLine(size_t At, std::string Text);
    void EraseLine(size_t At);

    std::string FFileName;
    std::vector<std::string> FContents;
    std::vector<std::string> FLineEnds; // parallel to FContents
    std::string FIndent;
    std::string FDefaultEol = "\n";
    bool FHasBom = false;
};

} // namespace Halix
