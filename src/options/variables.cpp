#include "options/variables.h"

#include <cstdlib>
#include <cstring>

#include "format/text16.h"

namespace {

struct VariableEntry {
    VariableEntry* Next;
    char Name[kVariableNameSize];
    char16_t Value[kVariableValueSize];
};

VariableEntry* g_head = nullptr;
const char16_t kEmpty[1] = {0};

// Names fit an entry with their terminator, or not at all: a cut name would
// be another variable's.
bool FitsEntry(const char* name) { return strnlen(name, kVariableNameSize) < kVariableNameSize; }

VariableEntry* Find(const char* name) {
    if (!FitsEntry(name)) return nullptr;
    for (VariableEntry* e = g_head; e != nullptr; e = e->Next) {
        if (std::strcmp(e->Name, name) == 0) return e;
    }
    return nullptr;
}

// Appends `n` units to dest at *pos, never past capacity - 1.
void Append(char16_t* dest, size_t capacity, size_t* pos, const char16_t* text, size_t n) {
    size_t room = capacity - 1 - *pos;
    if (n > room) n = room;
    std::memcpy(dest + *pos, text, n * sizeof(char16_t));
    *pos += n;
}

}  // namespace

int SetVariable(const char* name, const char16_t* value) {
    if (name == nullptr || value == nullptr || !FitsEntry(name)) return 0;
    VariableEntry* entry = Find(name);
    if (entry == nullptr) {
        entry = static_cast<VariableEntry*>(std::malloc(sizeof(VariableEntry)));
        if (entry == nullptr) return 0;
        std::strcpy(entry->Name, name);
        entry->Next = g_head;
        g_head = entry;
    }
    Copy16(entry->Value, kVariableValueSize, std::u16string_view(value, Len16(value)));
    return 1;
}

const char16_t* GetVariable(const char* name) {
    if (name == nullptr) return kEmpty;
    VariableEntry* entry = Find(name);
    return entry != nullptr ? entry->Value : kEmpty;
}

void ExpandVariables(const char16_t* source, char16_t* dest, size_t capacity) {
    if (capacity == 0) return;
    size_t pos = 0;
    const char16_t* p = source;
    while (*p != 0 && pos < capacity - 1) {
        if (*p != u'%') {
            dest[pos++] = *p++;
            continue;
        }
        if (p[1] == u'%') {
            dest[pos++] = u'%';
            p += 2;
            continue;
        }
        const char16_t* close = p + 1;
        while (*close != 0 && *close != u'%') ++close;
        if (*close == 0) {
            // No partner: the rest is plain text.
            Append(dest, capacity, &pos, p, Len16(p));
            break;
        }
        size_t nameLen = static_cast<size_t>(close - (p + 1));
        if (nameLen < kVariableNameSize) {
            // Names are narrow: a character above U+00FF cannot be part of
            // one, and keeping only its low byte would reach another name.
            char name[kVariableNameSize];
            bool narrow = true;
            for (size_t i = 0; i < nameLen; ++i) {
                if (p[1 + i] > 0xFF) narrow = false;
                name[i] = static_cast<char>(p[1 + i]);
            }
            name[nameLen] = 0;
            if (narrow) {
                const char16_t* value = GetVariable(name);
                Append(dest, capacity, &pos, value, Len16(value));
            }
        } else {
            // Too long to be a name: the reference stays as written.
            Append(dest, capacity, &pos, p, nameLen + 2);
        }
        p = close + 1;
    }
    dest[pos] = 0;
}

void ExpandVariablesInPlace(char16_t* field, size_t capacity) {
    if (capacity == 0) return;
    auto* temp = static_cast<char16_t*>(std::malloc(capacity * sizeof(char16_t)));
    if (temp == nullptr) return;
    ExpandVariables(field, temp, capacity);
    std::memcpy(field, temp, capacity * sizeof(char16_t));
    std::free(temp);
}

void FreeVariables() {
    while (g_head != nullptr) {
        VariableEntry* next = g_head->Next;
        std::free(g_head);
        g_head = next;
    }
}
