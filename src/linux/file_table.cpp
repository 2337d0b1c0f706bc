/*
 * Gives each distinct combination of device, inode and name one index, and finds it again on later
 * calls. A lookup tries the newest record, then probes a hash table of indices, and only then adds
 * a record and its name bytes. Records, names and slots sit in three growing arrays that refer to
 * each other by index and offset, so each may move when it grows. Growth is charged to the
 * caller's budget, and files are never removed singly.
 */
#include "file_table.hpp"

#include <cstring>

namespace {

// The count must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotate(std::uint64_t value, int bits)
{
    return value << bits | value >> (64 - bits);
}

struct sip_state {
    std::uint64_t v0, v1, v2, v3;
};

// The order of the steps matters: each uses words that earlier ones have already changed.
void sip_round(sip_state& s)
{
    s.v0 += s.v1;
    s.v1 = rotate(s.v1, 13) ^ s.v0;
    s.v0 = rotate(s.v0, 32);
    s.v2 += s.v3;
    s.v3 = rotate(s.v3, 16) ^ s.v2;
    s.v0 += s.v3;
    s.v3 = rotate(s.v3, 21) ^ s.v0;
    s.v2 += s.v1;
    s.v1 = rotate(s.v1, 17) ^ s.v2;
    s.v2 = rotate(s.v2, 32);
}

// The word goes into v3 before the round and into v0 after it; one round per word is the 1 of
// SipHash-1-3.
void sip_take(sip_state& s, std::uint64_t word)
{
    s.v3 ^= word;
    sip_round(s);
    s.v0 ^= word;
}

// SipHash-1-3 of the file's device and inode, then its name, under the
// table's key. The name's words are taken in the processor's own order of
// bytes: the hash is this run's alone anyway.
std::uint64_t file_hash(const file_table& table, std::uint64_t device, std::uint64_t inode, std::string_view name)
{
    sip_state s = {table.key[0] ^ 0x736f6d6570736575ull, table.key[1] ^ 0x646f72616e646f6dull,
                   table.key[0] ^ 0x6c7967656e657261ull, table.key[1] ^ 0x7465646279746573ull};
    sip_take(s, device);
    sip_take(s, inode);
    // The bytes that fill whole words: a name of 19 bytes gives 16, so two words here and three
    // bytes for the last one.
    const std::size_t whole = name.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t word = 0;
        // Copied rather than read through a cast pointer, since a name may start at any alignment.
        std::memcpy(&word, name.data() + at, sizeof word);
        sip_take(s, word);
    }
    // The top byte holds the hashed length modulo 256, with 16 for device and inode: 35 for a name
    // of 19 bytes. At most seven bytes are left over, so they never reach it.
    std::uint64_t last = static_cast<std::uint64_t>(16 + name.size()) << 56;
    for (std::size_t at = whole; at < name.size(); ++at)
        last |= std::uint64_t{static_cast<unsigned char>(name[at])} << (8 * (at - whole));
    sip_take(s, last);
    s.v2 ^= 0xFF;
    sip_round(s);
    sip_round(s);
    sip_round(s);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

bool same_file(const file_table& table, std::uint32_t index, std::uint64_t device, std::uint64_t inode,
               std::string_view name)
{
    // The lengths are compared before the bytes, so memcmp stays inside both names.
    const mapped_file& file = table.files.items[index];
    return file.device == device && file.inode == inode && file.name_length == name.size()
        && std::memcmp(table.names.items + file.name_offset, name.data(), name.size()) == 0;
}

// Puts the file's index in the first free slot of its hash's run.
void place(block_array<std::uint32_t>& slots, std::uint64_t hash, std::uint32_t index)
{
    // Masking works as a remainder only because the slot count is a power of two: 64, then
    // doubled. The loop ends because the table always has a free slot.
    const std::size_t mask = slots.size - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (slots.items[slot] != 0)
        slot = (slot + 1) & mask;
    // Stored as index + 1, since 0 marks a free slot.
    slots.items[slot] = index + 1;
}

// A table twice as large, at most half full once the next file is in.
error_code grow_table(file_table& table, memory_budget& budget)
{
    std::size_t slots = std::max<std::size_t>(table.by_hash.size * 2, 64);
    // Only the added slots are charged: going from 64 to 128 takes 64 * 4 = 256 bytes.
    if (error_code code = take_from_budget(budget, (slots - table.by_hash.size) * sizeof(std::uint32_t)); code != 0)
        return code;
    auto* items = static_cast<std::uint32_t*>(std::calloc(slots, sizeof(std::uint32_t)));
    if (items == nullptr)
        return ENOMEM;
    // The old slots go only once the new ones exist, so a failed growth leaves lookups working.
    // The stored hashes then place every file again without reading its name.
    release(table.by_hash);
    table.by_hash = {items, slots, slots};
    for (std::uint32_t index = 0; index < table.files.size; ++index)
        place(table.by_hash, table.files.items[index].hash, index);
    return 0;
}

}

outcome<std::uint32_t> file_index(file_table& table, memory_budget& budget, std::uint64_t device, std::uint64_t inode,
                                  std::string_view name)
{
    // Compares with the file added last, which spares the hashing for a run of mappings of a new
    // file.
    if (table.files.size != 0 && same_file(table, static_cast<std::uint32_t>(table.files.size - 1), device, inode, name))
        return {static_cast<std::uint32_t>(table.files.size - 1), 0};
    const std::uint64_t hash = file_hash(table, device, inode, name);
    if (table.by_hash.size != 0) {
        const std::size_t mask = table.by_hash.size - 1;
        // A free slot ends the search: files are placed in the first free slot and never taken
        // out, so a match cannot lie beyond it.
        for (std::size_t slot = static_cast<std::size_t>(hash) & mask; table.by_hash.items[slot] != 0;
             slot = (slot + 1) & mask) {
            std::uint32_t candidate = table.by_hash.items[slot] - 1;
            if (table.files.items[candidate].hash == hash && same_file(table, candidate, device, inode, name))
                return {candidate, 0};
        }
    }
    // Grows before the table would be more than half full: with 64 slots the 33rd file makes 66 >
    // 64. An empty table grows here too, so place() below has slots.
    if ((table.files.size + 1) * 2 > table.by_hash.size)
        if (error_code code = grow_table(table, budget); code != 0)
            return {0, code};
    // Zeroed whole, padding too: the records go through a pipe as bytes.
    mapped_file file;
    std::memset(&file, 0, sizeof file);
    file.device = device;
    file.inode = inode;
    file.hash = hash;
    // An offset, not a pointer, because the names may move as they grow. It is taken before the
    // append, where this name will start.
    file.name_offset = table.names.size;
    file.name_length = name.size();
    // Both steps that can fail come before the record is counted, so a failure adds no file.
    if (error_code code = make_room(budget, table.files, 1); code != 0)
        return {0, code};
    if (error_code code = append(budget, table.names, name.data(), name.size()); code != 0)
        return {0, code};
    const auto index = static_cast<std::uint32_t>(table.files.size);
    table.files.items[table.files.size++] = file;
    place(table.by_hash, hash, index);
    return {index, 0};
}

std::string_view file_name(const file_table& table, std::uint32_t index)
{
    // The index must be one that file_index gave. The view points into the names array, so adding
    // another file may invalidate it.
    const mapped_file& file = table.files.items[index];
    return {table.names.items + file.name_offset, file.name_length};
}

void release_files(file_table& table)
{
    release(table.files);
    release(table.names);
    release(table.by_hash);
}
