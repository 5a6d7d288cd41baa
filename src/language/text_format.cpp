#include "language/text_format.h"

namespace {

// Appends to a bounded buffer; remembers when something did not fit.
class BoundedOut {
public:
    BoundedOut(char16_t* dest, size_t capacity) : dest_(dest), capacity_(capacity) {}

    void Put(char16_t c) {
        if (length_ + 1 < capacity_) {
            dest_[length_++] = c;
        } else {
            cut_ = true;
        }
    }

    void PutText(const char16_t* text) {
        if (text == nullptr) return;
        for (; *text != u'\0'; ++text) Put(*text);
    }

    bool Finish() {
        if (capacity_ != 0) dest_[length_] = u'\0';
        return !cut_;
    }

private:
    char16_t* dest_;
    size_t capacity_;
    size_t length_ = 0;
    bool cut_ = false;
};

}  // namespace

bool FillTextArguments(char16_t* dest, size_t capacity, const char16_t* format, const char16_t* const* args,
                       size_t count) {
    BoundedOut out(dest, capacity);
    if (capacity == 0) return false;
    if (format == nullptr) return out.Finish();

    size_t next = 0;
    const char16_t* p = format;
    while (*p != u'\0') {
        if (*p != u'%') {
            out.Put(*p++);
            continue;
        }
        char16_t directive = p[1];
        if (directive == u'%') {
            out.Put(u'%');
            p += 2;
        } else if (directive == u's' && next < count) {
            out.PutText(args[next++]);
            p += 2;
        } else {
            // A directive the program does not fill (or a final '%'):
            // keep the '%' and let the loop copy what follows as text.
            out.Put(u'%');
            ++p;
        }
    }
    return out.Finish();
}
