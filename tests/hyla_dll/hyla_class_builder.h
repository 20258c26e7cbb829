#ifndef HYLA_CLASS_BUILDER_H
#define HYLA_CLASS_BUILDER_H

// Builds small class files byte by byte, so a test can hand the library exactly
// the structure (or the fault) it is about.

#include <stdint.h>

#include <string>
#include <vector>

namespace hyla_test {

class Bytes {
public:
    Bytes &u1(unsigned v)
    {
        b.push_back(char(v));
        return *this;
    }
    Bytes &u2(unsigned v) { return u1(v >> 8).u1(v); }
    Bytes &u4(uint32_t v) { return u2(v >> 16).u2(v & 0xffff); }
    Bytes &raw(const std::string &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &raw(const Bytes &o) { return raw(o.str()); }
    std::string str() const { return std::string(b.begin(), b.end()); }
    size_t size() const { return b.size(); }

private:
    std::vector<char> b;
};

// A class with a constant pool the test fills, then members and attributes.
class ClassBuilder {
public:
    ClassBuilder(uint16_t major = 52) : majorVersion(major) {}

    uint16_t utf8(const std::string &s)
    {
        pool.u1(1).u2(uint16_t(s.size())).raw(s);
        return next++;
    }
    uint16_t klass(const std::string &name)
    {
        uint16_t n = utf8(name);
        pool.u1(7).u2(n);
        return next++;
    }
    uint16_t integer(uint32_t v)
    {
        pool.u1(3).u4(v);
        return next++;
    }
    uint16_t longConst(uint64_t v)
    {
        pool.u1(5).u4(uint32_t(v >> 32)).u4(uint32_t(v));
        uint16_t i = next;
        next += 2;
        return i;
    }
    // Any entry given as raw bytes (one slot).
    uint16_t rawEntry(const Bytes &e)
    {
        pool.raw(e);
        return next++;
    }

    // A Code attribute body: max stack, max locals, code, exception entries
    // (start, end, handler, catch type) and nested attributes given whole.
    static Bytes code(uint16_t stack, uint16_t locals, const std::string &bytes,
                      const std::vector<std::vector<uint16_t>> &handlers = {},
                      const std::vector<Bytes> &attrs = {})
    {
        Bytes c;
        c.u2(stack).u2(locals).u4(uint32_t(bytes.size())).raw(bytes);
        c.u2(uint16_t(handlers.size()));
        for (const auto &h : handlers)
            c.u2(h[0]).u2(h[1]).u2(h[2]).u2(h[3]);
        c.u2(uint16_t(attrs.size()));
        for (const Bytes &a : attrs)
            c.raw(a);
        return c;
    }
    static Bytes attribute(uint16_t name, const Bytes &data)
    {
        Bytes a;
        a.u2(name).u4(uint32_t(data.size())).raw(data);
        return a;
    }

    void field(uint16_t flags, uint16_t name, uint16_t desc, const std::vector<Bytes> &attrs = {})
    {
        member(fields, flags, name, desc, attrs);
        ++fieldCount;
    }
    void method(uint16_t flags, uint16_t name, uint16_t desc, const std::vector<Bytes> &attrs = {})
    {
        member(methods, flags, name, desc, attrs);
        ++methodCount;
    }
    void classAttribute(const Bytes &a)
    {
        attributes.raw(a);
        ++attributeCount;
    }
    // An entry of the interface table (any pool index).
    void addInterface(uint16_t index) { interfaces.push_back(index); }

    // The class file; this_class and super_class must have been made with klass().
    std::string build(uint16_t thisClass, uint16_t superClass, uint16_t flags = 0x21) const
    {
        Bytes c;
        c.u4(0xCAFEBABE).u2(0).u2(majorVersion).u2(next).raw(pool);
        c.u2(flags).u2(thisClass).u2(superClass).u2(uint16_t(interfaces.size()));
        for (uint16_t i : interfaces)
            c.u2(i);
        c.u2(fieldCount).raw(fields).u2(methodCount).raw(methods);
        c.u2(attributeCount).raw(attributes);
        return c.str();
    }

    uint16_t poolCount() const { return next; }

private:
    static void member(Bytes &to, uint16_t flags, uint16_t name, uint16_t desc,
                       const std::vector<Bytes> &attrs)
    {
        to.u2(flags).u2(name).u2(desc).u2(uint16_t(attrs.size()));
        for (const Bytes &a : attrs)
            to.raw(a);
    }

    uint16_t majorVersion;
    uint16_t next = 1;
    Bytes pool, fields, methods, attributes;
    uint16_t fieldCount = 0, methodCount = 0, attributeCount = 0;
    std::vector<uint16_t> interfaces;
};

} // namespace hyla_test

#endif
