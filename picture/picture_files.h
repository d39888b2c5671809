#pragma once
// Which files are pictures: by extension, and the pictures of a folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// True for the extensions (lower case, without the dot) of pictures that become
// working images: those of pictureFormats() (picture/photo.h).
bool isWorkingPictureExtension(const std::string& lowerCaseExtension);
// The same extensions in that order: the order in which a picture named
// without its extension is looked for (eval without --ext).
const std::vector<std::string>& workingPictureExtensions();

// BASE.EXT for the first of workingPictureExtensions() under which a regular
// file is there, each in lower case, then upper (bmp first: it was the only
// one eval looked for before, so a set that has both keeps its results);
// nothing when none is.
std::optional<std::string> pictureWithAnyExtension(const std::string& base);

// The pictures in `folder` (not in its subfolders): regular files, or links to
// them, with a working picture's extension (any case), hidden ones (a leading
// dot) left out, in byte order of their names; each is folder / name. Throws
// UserError("Cannot open folder <displayPath>: <reason>").
std::vector<std::filesystem::path> picturesInFolder(const std::filesystem::path& folder);

// True when `path` names a folder (or a link to one).
bool isFolder(const std::filesystem::path& path);

// The command line's picture arguments with every folder among them replaced by
// its pictures (picturesInFolder, not recursing), in place; other names, "-"
// among them, are kept as given, and so is a folder without pictures (whose
// reading then fails: "Cannot open file <path>: it is a folder").
std::vector<std::string> withFolderPictures(const std::vector<std::string>& names);
// True when any of `names` is a folder.
bool anyFolder(const std::vector<std::string>& names);
