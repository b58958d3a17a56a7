#pragma once
// Drags with other programs, through the window back end.

#include "platform/com/Ole2.h"

#include <memory>

namespace com {

// The part of one DoDragDrop that goes to other programs: started when the pointer first leaves
// our windows, with the data object's files, text and HTML converted to the desktop's types
// (virtual files only as the real files the data object names).
class ExternalDrag {
public:
    ExternalDrag(IDataObject* data, DWORD okEffects);
    ~ExternalDrag();
    ExternalDrag(const ExternalDrag&) = delete;
    ExternalDrag& operator=(const ExternalDrag&) = delete;

    // The pointer is outside our windows: the effect the program under it takes.
    DWORD Move(POINT screen, DWORD keys);
    // The pointer is over our windows again.
    void Away();
    // Whether a program under the pointer takes the drag.
    bool Over() const;
    // Drops there and waits for the program to finish: the effect it took.
    DWORD Drop();
    void Cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace com
