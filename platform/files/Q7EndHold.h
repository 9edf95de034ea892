#pragma once
// A file being put in place (an estimate saved, a page exported, a PDF committed) holds the
// program's end back: an end that begins meanwhile lets it finish first, so that it leaves the
// new file or the old one, never a hidden half (the program's end watch, Q7CTerminate).
//
// The program and the libraries it loads each link this code: the count they share is the
// program's own, reached through the entry Q7EndHoldChange that the program exports. A host
// without that entry (a test, another program) holds nothing.
namespace q7 {

class TEndHold {
public:
    TEndHold();
    ~TEndHold();
    TEndHold(const TEndHold&) = delete;
    TEndHold& operator=(const TEndHold&) = delete;
};

}
