// The names the update goes by: the new version's entries, the folders beside the
// target (named after it, never longer than it in the installer's code page), the
// files the loader runs, and path keys sorted for a search.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// One entry of the new version: its path below the installation folder (components
// joined by "\\"), whether it is a folder, and its size.
struct VersionEntry {
    std::wstring path;
    bool folder = false;
    uint64_t size = 0;
};

// Longest output path, in bytes of the installer's code page (the extraction's limit).
inline constexpr size_t kMaxOutputPath = 259;
// Names tried for a folder beside the target before it is given up.
inline constexpr int kSiblingNames = 100;

// The bytes of `text` in the installer's code page.
size_t GbkBytes(const std::wstring& text);
bool IsDriveRoot(const std::wstring& path);

// The stem of the names beside the target `name`, a name given for `role` ("new",
// "old") and `index` (0 for the plain one), and whether a name could be one of them.
std::wstring SiblingStem(const std::wstring& name);
std::wstring SiblingName(const std::wstring& stem, const wchar_t* role, int index);
bool IsSiblingName(const std::wstring& name, const std::wstring& stem);

// A file of a kind the system's loader runs (.exe, .dll, .ocx, .sys, ...).
bool IsProgramFile(const std::wstring& name);

// Keys (NameKey) sorted for a binary search, and a search among them.
void SortKeys(std::vector<std::wstring>& keys);
bool HasKey(const std::vector<std::wstring>& sorted, const std::wstring& key);
