// The handles of the users file a run writes, told apart as a login tells them
// (a..z as A..Z), so that its summary can say what `kestovan-list --check` would
// find: how many handles more than one user holds, and on an append how many new
// users took a handle the file held already. It keeps a 64-bit hash of each
// handle, 8 bytes a user; two different handles with one hash would count as
// one, a chance of about one in four hundred thousand at ten million users.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestovan {

class HandleTally {
public:
    struct Counts {
        uint64_t shared_handles = 0;             // held by more than one user of the file
        uint64_t new_users_on_held_handles = 0;  // new users whose handle the file held before
    };

    // Room for that many users of each kind, so the tally never holds twice its size while it grows.
    void expect(uint64_t held, uint64_t added);
    // A user the file held before the run.
    void add_held(std::string_view handle);
    // A user the run wrote. The held and the new users may be added on two
    // threads at once, one of each.
    void add_new(std::string_view handle);
    // Sorts the held users' hashes now, on the thread that added them, so that
    // count() has only the new ones left to sort.
    void sort_held();
    // Sorts what it holds.
    [[nodiscard]] Counts count();

private:
    std::vector<uint64_t> held_;
    std::vector<uint64_t> added_;
    bool held_sorted_ = false;
};

}  // namespace kestovan
