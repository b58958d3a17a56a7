#pragma once
// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on the session bus):
// OpenFile or SaveFile, then the answer as the Response signal of the request object. The
// caller's wait procedure runs while the chooser is open, so its message loop keeps turning.
//
// Threading: call from one thread at a time (the main thread); the bus thread only files the
// answer and sets the done event.

#include "platform/win/Handles.h"

#include <functional>
#include <string>
#include <vector>

namespace desktopbus {

struct FileChooserFilter {
    std::string name;
    std::vector<std::string> patterns; // glob patterns ("*.mp3")
};

struct FileChooserRequest {
    bool save = false;
    bool multiple = false;
    bool directory = false;   // open: choose a folder
    std::string parentWindow; // "x11:<hex id>" or empty
    std::string title;
    std::vector<FileChooserFilter> filters;
    int currentFilter = -1;    // 0-based into filters, -1: none
    std::string currentFolder; // absolute path or empty
    std::string currentName;   // save: the proposed name
};

struct FileChooserResult {
    std::vector<std::string> paths; // file URIs made paths; other URIs as they came
    int filter = -1;                // the chosen filter's index when the portal said, else -1
};

enum class FileChooserOutcome { Unavailable, Cancelled, Chosen };

// wait(done) is called until `done` is signalled; returning false gives up (the request is
// closed, the outcome is Cancelled). Unavailable: no session bus, no portal, or the portal has
// no file chooser (why says which).
FileChooserOutcome RunFileChooser(const FileChooserRequest& request, FileChooserResult& result,
                                  const std::function<bool(HANDLE done)>& wait, std::string* why = nullptr);

// "file:///a%20b" -> "/a b"; other URIs come back unchanged.
std::string FileUriToPath(const std::string& uri);

} // namespace desktopbus
