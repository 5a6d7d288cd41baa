// Field-by-field little-endian coding of the fixed-size records.
//
// Each record type T is a plain struct whose members sit at exactly the
// offsets the file uses (the headers static_assert every offset), and has
// a RecordFields<T> specialisation that names every member, reserved ones
// included, with its offsetof. Decoding and encoding walk that list, so the
// bytes on disk never depend on the host's byte order, and a compile-time
// check proves the list covers the record without gaps or overlaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "format/bytes.h"

template <class T>
struct RecordFields;  // specialised next to each record type

template <class T>
concept FixedRecord = requires(T& r) { RecordFields<T>::Visit(r, [](size_t, auto&) {}); };

namespace record_detail {

template <class T>
constexpr bool kIsScalar = std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, char> ||
                           std::is_same_v<T, uint16_t> || std::is_same_v<T, char16_t> ||
                           std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> ||
                           std::is_same_v<T, uint64_t>;

struct Loader {
    const uint8_t* base;

    template <class T>
        requires kIsScalar<T>
    void operator()(size_t off, T& v) const {
        if constexpr (sizeof(T) == 1) {
            v = static_cast<T>(base[off]);
        } else if constexpr (sizeof(T) == 2) {
            v = static_cast<T>(LoadU16(base + off));
        } else if constexpr (sizeof(T) == 4) {
            v = static_cast<T>(LoadU32(base + off));
        } else {
            v = static_cast<T>(LoadU64(base + off));
        }
    }
    template <class T, size_t N>
    void operator()(size_t off, T (&a)[N]) const {
        for (size_t i = 0; i < N; ++i) (*this)(off + i * sizeof(T), a[i]);
    }
    template <FixedRecord T>
    void operator()(size_t off, T& r) const {
        RecordFields<T>::Visit(r, Loader{base + off});
    }
};

struct Storer {
    uint8_t* base;

    template <class T>
        requires kIsScalar<T>
    void operator()(size_t off, const T& v) const {
        if constexpr (sizeof(T) == 1) {
            base[off] = static_cast<uint8_t>(v);
        } else if constexpr (sizeof(T) == 2) {
            StoreU16(base + off, static_cast<uint16_t>(v));
        } else if constexpr (sizeof(T) == 4) {
            StoreU32(base + off, static_cast<uint32_t>(v));
        } else {
            StoreU64(base + off, static_cast<uint64_t>(v));
        }
    }
    template <class T, size_t N>
    void operator()(size_t off, const T (&a)[N]) const {
        for (size_t i = 0; i < N; ++i) (*this)(off + i * sizeof(T), a[i]);
    }
    template <FixedRecord T>
    void operator()(size_t off, const T& r) const {
        RecordFields<T>::Visit(r, Storer{base + off});
    }
};

// Walks the field list at compile time: every field must start where the
// previous one ended and the last must end at sizeof(T).
struct Coverage {
    size_t* next;
    bool* ok;
    template <class F>
    constexpr void operator()(size_t off, const F&) const {
        if (off != *next) *ok = false;
        *next = off + sizeof(F);
    }
};

template <class T>
constexpr bool CoversRecord() {
    T r{};
    size_t next = 0;
    bool ok = true;
    RecordFields<T>::Visit(r, Coverage{&next, &ok});
    return ok && next == sizeof(T);
}

}  // namespace record_detail

namespace record_detail {

struct Terminator {
    template <size_t N>
    void operator()(size_t, char16_t (&a)[N]) const {
        a[N - 1] = 0;
    }
    template <class T, size_t M, size_t N>
    void operator()(size_t off, T (&a)[M][N]) const {
        for (size_t i = 0; i < M; ++i) (*this)(off, a[i]);
    }
    template <class T>
    void operator()(size_t, T&) const {}
};

}  // namespace record_detail

// Puts a zero into the last unit of every wide text field of `r`. The
// fields of a well-formed file always hold their terminator; this keeps a
// damaged one from sending a text reader past the end of its field.
template <FixedRecord T>
void TerminateTextFields(T& r) {
    RecordFields<T>::Visit(r, record_detail::Terminator{});
}

// Decodes sizeof(T) bytes at `bytes` into `r`.
template <FixedRecord T>
void DecodeRecord(const uint8_t* bytes, T& r) {
    RecordFields<T>::Visit(r, record_detail::Loader{bytes});
}

// Encodes `r` into sizeof(T) bytes at `bytes`.
template <FixedRecord T>
void EncodeRecord(const T& r, uint8_t* bytes) {
    RecordFields<T>::Visit(r, record_detail::Storer{bytes});
}

// Reads one record from a cursor; false (position unchanged) on overrun.
template <FixedRecord T>
bool ReadRecord(ByteReader& in, T& r) {
    std::span<const uint8_t> bytes;
    if (!in.View(sizeof(T), bytes)) return false;
    DecodeRecord(bytes.data(), r);
    return true;
}

template <FixedRecord T>
void WriteRecord(ByteWriter& out, const T& r) {
    uint8_t bytes[sizeof(T)];
    EncodeRecord(r, bytes);
    out.WriteBytes(bytes, sizeof(T));
}

// Declares the visit of a record's fields: RECORD_FIELDS(T, F(a) F(b) ...).
#define SETUP_FIELD(name) v(offsetof(Rec, name), r.name);
#define SETUP_RECORD_FIELDS(Type, fields)                                 \
    template <>                                                           \
    struct RecordFields<Type> {                                           \
        using Rec = Type;                                                 \
        template <class R, class V>                                       \
        static constexpr void Visit(R& r, V&& v) {                        \
            fields                                                        \
        }                                                                 \
    };                                                                    \
    static_assert(record_detail::CoversRecord<Type>(), #Type " field list does not cover the record")
