#pragma once

#include <QString>

// The well-known places of the Mac's file system. Nothing above the platform
// layer spells a macOS path; it asks here. All answers are absolute paths of
// the Mac, read and written through FileOperations.
class Places {
public:
    virtual ~Places() = default;

    virtual QString rootFolder() const = 0; // "/" of the Mac
    virtual QString homeFolder() const = 0; // ~
    virtual QString applicationsFolder() const = 0; // /Applications
    virtual QString finderBundle() const = 0; // /System/Library/CoreServices/Finder.app
    virtual QString trashFolder() const = 0; // ~/.Trash
    virtual QString libraryFolder() const = 0; // ~/Library
    virtual QString volumesFolder() const = 0; // /Volumes
    virtual QString userName() const = 0;
};

// Where macOS keeps each application's list of recent documents, relative
// to the user's home folder; one file per bundle identifier.
inline constexpr char recentDocumentListsPath[]
    = "Library/Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.ApplicationRecentDocuments";
