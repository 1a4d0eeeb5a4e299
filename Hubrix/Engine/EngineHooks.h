// The engine's hooks that the web server and other embedded libraries call.
//
// They live with the engine because the engine owns its log and its reload; the web server only
// reports through them.
#ifndef HUBRIX_ENGINE_ENGINEHOOKS_H
#define HUBRIX_ENGINE_ENGINEHOOKS_H

// Reason for a reload that the engine's 30-second check acts on; null while nothing is pending.
// Set by the web server when it cannot start a thread or runs out of memory.
extern const char* volatile g_szNeedReload;

// Writes one line "Mongoose <text>" at level 1: every message of the web server goes here.
void MongooseError(const char* text);

class KolderLock;

// The lock class's deadlock hook (stored in g_pDeadlockHandler by main): logs "Deadlock problem.
// going to reload and quit" at level 1 and reloads the engine critically ("deadlock"). Does
// nothing while there is no engine object. The lock is not used.
void DeadlockHandler(KolderLock* pLock);

// Writes "GlobalLog: <text> s:<text2> d:<number>" at the given level; null texts print as "".
void GlobalLog(int level, const char* text, const char* text2, int number);

#endif
