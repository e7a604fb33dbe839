#pragma once
// How the program's heap gives memory back to the system (glibc's malloc).

namespace orvalix::host {

// glibc gives each thread that meets a busy heap an arena of its own, up to
// eight per core, and a freed block returns to the system only from the top
// of its arena. The commands' worker threads each build and drop answers and
// statements of megabytes (a fetched slice of mail, a multi-row insert), so
// the freed space of dozens of arenas stayed resident: a first sync of 20,000
// messages took the process to 420-590 MB of PSS, against 160-185 MB with two
// arenas. Call before any thread starts, so no thread has made one yet.
void limit_heap_arenas();

// Hands the free pages inside the arenas back to the system. A fetch of a
// slice of mail frees some tens of MB (the raw messages, their parsed parts,
// the answer's parts) where later, smaller blocks keep them from being the
// top of the arena: through a first sync of 20,000 messages the process kept
// ~50 MB more than it used, and kept it afterwards. Costs a walk of the free
// blocks: for the commands that drop megabytes, not for every call.
void return_free_heap();

}  // namespace orvalix::host
