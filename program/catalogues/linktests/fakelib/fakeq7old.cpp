// A catalogue library for the tests: the entries of Q7Old.h answering what the test sets
// through FakeQ7Set, each call written to a log that FakeQ7Log hands out. Built a second time
// with FAKEQ7_LEAN, lacking the state, position and search entries.
#include "Q7Old.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Guards the settings and the log, as a search may run on another thread. It is not recursive, so
// knob and log must not be called while it is held.
std::mutex g_mutex;
std::map<std::string, std::string> g_knobs;
std::string g_log;
// One for each thread, so a search on its own thread does not overwrite the message of a call made
// elsewhere. It has to be fetched on the thread that made the call.
thread_local std::string g_message;

// Returns a copy made under the lock. A setting that is present but empty is returned as empty;
// def is used only when the name was not set.
std::string knob(const std::string& name, const std::string& def = std::string())
{
    std::lock_guard lock(g_mutex);
    auto it = g_knobs.find(name);
    return it == g_knobs.end() ? def : it->second;
}

// Text that is no number counts as 0, not as def.
int knobInt(const std::string& name, int def) { return std::atoi(knob(name, std::to_string(def)).c_str()); }

void log(const std::string& line)
{
    std::lock_guard lock(g_mutex);
    g_log += line;
    g_log += '\n';
}

// Allocated with malloc because the receiver hands the text back to Q7FreeText, which calls free.
char* dup(const std::string& s)
{
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// A caller that passes no place for the text gets none, and nothing is allocated.
void set(char** out, const std::string& s)
{
    if (out)
        *out = dup(s);
}

// The message a call leaves for Q7GetLastMessage.
void begin(const char* call) { g_message = knob(std::string(call) + ".msg"); }

}

extern "C" {

// An empty name clears all settings and the log, whatever the value. Otherwise a null value
// removes the one setting, so the entry answers with its default again.
Q7OLD_API void FakeQ7Set(const char* name, const char* value)
{
    std::lock_guard lock(g_mutex);
    if (!*name) {
        g_knobs.clear();
        g_log.clear();
    } else if (value) {
        g_knobs[name] = value;
    } else {
        g_knobs.erase(name);
    }
}

// Hands out a copy for the caller to free. The log itself keeps growing until FakeQ7Set is called
// with an empty name.
Q7OLD_API char* FakeQ7Log()
{
    std::lock_guard lock(g_mutex);
    return dup(g_log);
}

#ifndef FAKEQ7_LEAN
Q7OLD_API int32_t Q7GetState(int32_t* state, double* stamp, char** version)
{
    begin("state");
    log("GetState");
    *state = knobInt("state", 0);
    // Read with the point whatever the process's locale, as the tests write it.
    const std::string text = knob("stamp", "0");
    *stamp = 0;
    // Unreadable text leaves the 0 set just before, since from_chars does not touch the value
    // then.
    std::from_chars(text.data(), text.data() + text.size(), *stamp);
    set(version, knob("version"));
    return 0;
}
#endif

Q7OLD_API int32_t Q7GetKnrList(char** xml)
{
    begin("list");
    log("GetKnrList");
    // A negative answer stands for failure and comes with an empty text, which is still allocated
    // and has to be freed.
    const int r = knobInt("list.answer", 0);
    set(xml, r < 0 ? std::string() : knob("list", "<KATALOGI/>"));
    return r;
}

Q7OLD_API int32_t Q7OpenKnr(const char* symbol, const char* folder, const char* x)
{
    begin("open");
    log(std::string("OpenKnr ") + symbol + " " + folder);
    // The handle is 3 unless the test sets "open"; the entries below repeat it in their answers.
    return knobInt("open", 3);
}

Q7OLD_API int32_t Q7GetKnrLevel(int32_t handle, int32_t level, char** xml)
{
    begin("level");
    log("GetKnrLevel " + std::to_string(handle) + " " + std::to_string(level));
    // The answer shows which arguments arrived: handle 3 and level 2 give h="3" and n="2".
    const int r = knobInt("level", 0);
    set(xml, r < 0 ? std::string()
                   : "<POZIOM h=\"" + std::to_string(handle) + "\" n=\"" + std::to_string(level) + "\"/>");
    return r;
}

#ifndef FAKEQ7_LEAN
Q7OLD_API int32_t Q7GetKnrPos(int32_t handle, int32_t posNo, uint8_t* flag, char** xml)
{
    begin("pos");
    log("GetKnrPos " + std::to_string(handle) + " " + std::to_string(posNo));
    *flag = 0;
    const int r = knobInt("pos", 0);
    set(xml, r < 0 ? std::string()
                   : "<POZYCJA h=\"" + std::to_string(handle) + "\" n=\"" + std::to_string(posNo) + "\"/>");
    return r;
}
#endif

Q7OLD_API int32_t Q7GetPosId(int32_t handle, const char* text)
{
    begin("posid");
    log("GetPosId " + std::to_string(handle) + " " + text);
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number: "12" gives 12, while "12a" and an empty text give -1.
    return *text && end && !*end ? int32_t(v) : -1;
}

Q7OLD_API int32_t Q7GetPosLro(const char* lroName, const char* code, char** text)
{
    begin("lro");
    log(std::string("GetPosLro ") + lroName + " " + code);
    set(text, std::string("RO ") + code);
    return 1;
}

Q7OLD_API int32_t Q7GetPosLroEx(const char* lroName, const char* code, char** text)
{
    begin("lro");
    // Shares the "lro.msg" setting with Q7GetPosLro but logs under its own name, so a test can
    // tell which of the two was called.
    log(std::string("GetPosLroEx ") + lroName + " " + code);
    set(text, "7,9");
    return 2;
}

Q7OLD_API int32_t Q7GetRoByCode(int32_t roNo, char** text)
{
    begin("ro");
    log("GetRoByCode " + std::to_string(roNo));
    set(text, "RO nr " + std::to_string(roNo));
    return 0;
}

Q7OLD_API int32_t Q7GetKnrText(const char* symbol, const char* x, char** html)
{
    set(html, "<HTML></HTML>");
    return 1;
}

#ifndef FAKEQ7_LEAN
Q7OLD_API int32_t Q7SearchInKnr(const char* symbol, const char* folder, const char* words, int32_t positionsOnly,
                                char** lines, int32_t** objects, int32_t* count)
{
    // Symbol "KNR 1" and words "mur" with positionsOnly give the title "KNR 1 mur P". It appears
    // in both lines, and objects holds one number for each line, 0 and 77.
    begin("search");
    // The search log is kept apart: it runs on its own thread beside the calls logged above.
    const std::string title = std::string(symbol) + " " + words + (positionsOnly ? " P" : "");
    set(lines, "  01" + title + "\n000101" + title);
    if (objects) {
        *objects = static_cast<int32_t*>(std::malloc(2 * sizeof(int32_t)));
        (*objects)[0] = 0;
        (*objects)[1] = 77;
    }
    if (count)
        *count = 2;
    // The lines and objects are filled whatever this answer is, so they have to be freed after a
    // failure as well.
    return knobInt("search", 0);
}
#endif

// Each call returns a new copy, and the message stays until the next call on this thread replaces
// it.
Q7OLD_API char* Q7GetLastMessage(void) { return dup(g_message); }

Q7OLD_API void Q7FreeText(char* text) { std::free(text); }

// Frees the objects array of the search in the same library that allocated it.
Q7OLD_API void Q7FreeData(void* data) { std::free(data); }
}
