// The launcher of the hole-punching client "Natvex": a client outside the home sends its
// candidate list, the controller starts "Natvex" for the camera, connects to it on a local port,
// hands over nothing more and reads back the controller side's candidate list.
//
// Process-wide state: the table hp_client (16 slots, cleared once by hp_init), run_busy (one run
// at a time) and client_index (the slot answers are read from; always 0). A slot's fields are
// written only by the run that holds run_busy; its candidate list also under hp_lock, so that an
// answer given during a run copies it whole.
#ifndef HUBRIX_WEB_HOLEPUNCHING_H
#define HUBRIX_WEB_HOLEPUNCHING_H

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

namespace HX
{
// One client slot. Text fields are zero-terminated.
struct hp_client_t
{
    char camera_ip[64];          // at most 63 characters
    char camera_port[8];         // at most 7 characters
    char candidate_list[2048];   // the remote list, then the local one read back; at most 2,047
    char in_use;                 // the free-slot search skips a slot whose mark is set
    int32_t local_port;          // the TCP port on which "Natvex" listens
    int socket;                  // the connection to "Natvex" while a run reads from it, else -1
    sockaddr_in socket_address;  // where that connection goes
};

constexpr int kHolePunchingClients = 16;
constexpr int kHolePunchingFirstPort = 33579;
constexpr int kHolePunchingEndPort = 33604;  // the search stops before it: 25 ports
constexpr int kHolePunchingConnectTries = 40;
constexpr int kHolePunchingReadTries = 70;
constexpr int kHolePunchingTryMs = 100;

extern hp_client_t hp_client[kHolePunchingClients];
// Set while one run is in progress; tested and set in one step (exchange).
extern std::atomic<bool> run_busy;
// The slot answers are built from.
extern int client_index;
// Held while a slot's candidate list is written or copied.
extern std::mutex hp_lock;

// Clears the table on the first call of the process; later calls do nothing.
void hp_init();
// The first slot whose in-use mark is clear, or -1.
int hp_get_free_client();
// A local TCP port in 33579-33603 that could be bound on 127.0.0.1 just now, or -1.
int hp_get_free_port();
// Starts "/usr/bin/Natvex" in the background with the argument vector camera port, camera IP,
// local port, candidate list (no shell). 0 when started; -1 (errno set) when the camera port is
// not 1 to 5 digits, the camera IP not a dotted IPv4 address (optionally ":" and a port), or the
// program could not be started.
int hp_launch_client(int iSlot);
// Connects the slot's socket to "Natvex" on its local port, 40 tries 100 ms apart. 0 when
// connected; -1 (no socket left open) otherwise.
int hp_connect_to_client(int iSlot);
// Reads the local candidate list (up to its zero byte) into the slot, 70 tries 100 ms apart,
// then closes the connection. 0 when a list came; -1 on time-out.
int hp_get_candidate_list(int iSlot);
}  // namespace HX

#endif
