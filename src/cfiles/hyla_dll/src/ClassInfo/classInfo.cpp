// The class file: lazy parse with validation, queries and edits of the model,
// and writing back, byte for byte or rebuilt.

#include "classInfo.h"

#include <limits.h>
#include <string.h>

#include <ostream>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "listWalk.h"
#include "objectPool.h"
#include "pooledClassDef.h"
#include "recovery.h"

using hyla::guarded;

#define SRC HY_CLASSINFO_SOURCE

const uint32_t HY_ClassInfo::JAVA_MAGIC;
const uint16_t HY_ClassInfo::REQUIRE_VERSION;
const uint8_t HY_ClassInfo::CLASS_HEADER_SIZE;
const uint8_t HY_ClassInfo::CLASS_INFO_SIZE;
const uint8_t HY_ClassInfo::INTERFACES_COUNT_FIELD_SIZE;
const uint8_t HY_ClassInfo::INTERFACE_ENTRY_SIZE;
const uint8_t HY_ClassInfo::FIELDS_COUNT_FIELD_SIZE;
const uint8_t HY_ClassInfo::METHODS_COUNT_FIELD_SIZE;
const uint8_t HY_ClassInfo::ATTRIBUTES_COUNT_FIELD_SIZE;
const uint32_t HY_ClassInfo::PARSED;
const uint32_t HY_ClassInfo::MODIFIED;
const uint32_t HY_ClassInfo::BROKEN;
const char *const HY_ClassInfo::EXCEPTIONS = "Exceptions";
const char *const HY_ClassInfo::JAVA = "java/";
const char *const HY_ClassInfo::SUN = "sun/";
const char *const HY_ClassInfo::JAVAX = "javax/";
const char *const HY_ClassInfo::COM_SUN = "com/sun/";
const char *const HY_ClassInfo::JDK = "jdk/";
const char *const HY_ClassInfo::JAVA_LANG_OBJECT = "java/lang/Object";

ObjectPool *HY_ClassInfo::fieldInfoPool = nullptr;
ObjectPool *HY_ClassInfo::methodInfoPool = nullptr;
ObjectPool *HY_ClassInfo::attributeInfoPool = nullptr;
ObjectPool *HY_ClassInfo::srcFilePool = nullptr;

namespace {

const char *const NON_UTF8_NAME = "Can't set the attribute name index to a non ConstantUtf8 entry";

template <class F>
void eachNode(const HY_LinkList &l, F f)
{
    for (HY_LinkList::Node *n = l.getHeadLinkNode(); n != nullptr;
         n = n == l.getTailNode() ? nullptr : n->getNextNode())
        f(n->getContent());
}

// A field type at d[i] (not void): the index after it, or 0 when there is
// none. A class name runs to its ';' and holds no zero byte.
size_t fieldTypeEnd(const char *d, size_t n, size_t i)
{
    while (i < n && d[i] == '[')
        ++i;
    if (i >= n)
        return 0;
    switch (d[i]) {
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'I':
    case 'J':
    case 'S':
    case 'Z': return i + 1;
    case 'L': {
        const char *semi = static_cast<const char *>(memchr(d + i + 1, ';', n - i - 1));
        if (semi == nullptr || memchr(d + i + 1, '\0', size_t(semi - d) - i - 1) != nullptr)
            return 0;
        return size_t(semi - d) + 1;
    }
    default: return 0;
    }
}

// The local slots that the arguments of a method descriptor take (long and
// double two, anything else one), read straight from the stored bytes; -1 for
// a text that is not a plain, well-formed method descriptor, which the
// descriptor parser then judges.
long argumentSlots(const char *d, size_t n)
{
    if (n == 0 || d[0] != '(')
        return -1;
    long slots = 0;
    size_t i = 1;
    while (i < n && d[i] != ')') {
        size_t end = fieldTypeEnd(d, n, i);
        if (end == 0)
            return -1;
        slots += (d[i] == 'J' || d[i] == 'D') ? 2 : 1;
        i = end;
    }
    if (i + 1 >= n)
        return -1;
    if (d[i + 1] == 'V')
        return i + 2 == n ? slots : -1;
    return fieldTypeEnd(d, n, i + 1) == n ? slots : -1;
}

template <class F>
void eachElement(const HY_Vector &v, F f)
{
    HY_Vector &w = const_cast<HY_Vector &>(v);
    for (uint32_t i = 0; i < w.getSize(); ++i)
        f(w.getIndex(i));
}

} // namespace

// ---- the class-wide pools

void HY_ClassInfo::class_init()
{
    HY_CHECK_INTERNAL(initialized_dll == false, "initialized_dll == false", SRC);
    fieldInfoPool = HY_FieldInfo::createObjectPool();
    methodInfoPool = HY_MethodInfo::createObjectPool();
    attributeInfoPool = HY_ClassAttribute::createObjectPool();
    srcFilePool = HY_SourceFile::createObjectPool();
}

void HY_ClassInfo::class_fini()
{
    delete srcFilePool;
    srcFilePool = nullptr;
    delete attributeInfoPool;
    attributeInfoPool = nullptr;
    delete methodInfoPool;
    methodInfoPool = nullptr;
    delete fieldInfoPool;
    fieldInfoPool = nullptr;
}

void HY_ClassInfo::class_zero()
{
    ObjectPool *pools[] = {fieldInfoPool, methodInfoPool, attributeInfoPool, srcFilePool};
    for (ObjectPool *p : pools)
        if (p != nullptr)
            p->clear();
}

// ---- life

// The library must be set up before anything of the class is made, the pool and
// lists included.
static long checkedLength(long length)
{
    guarded([] { hyla::requireInitialized(SRC, __LINE__); });
    return length;
}

HY_ClassInfo::HY_ClassInfo(long length, char *bytes, bool copy)
    : HY_ByteCodeBuffer(checkedLength(length), bytes, copy), minorVersion(0), majorVersion(0),
      accessFlags(0), this_class(0), super_class(0), interfaceCount(0), interfaces(nullptr),
      sourceFile(nullptr), classInfoStart(0), state(0), memoryBuffer(false)
{
    guarded([&] { constant_pool.reinitialize(this); });
}

HY_ClassInfo::~HY_ClassInfo()
{
    // After the tear-down the members and attributes are gone with their heaps.
    if (hyla::libraryTornDown()) {
        delete[] interfaces;
        return;
    }
    guarded([&] {
        if (fieldInfoPool != nullptr)
            eachElement(fields,
                        [](void *f) { fieldInfoPool->putObject(static_cast<HY_FieldInfo *>(f)); });
        fields.removeAll();
        if (methodInfoPool != nullptr)
            eachElement(methods, [](void *m) {
                methodInfoPool->putObject(static_cast<HY_MethodInfo *>(m));
            });
        methods.removeAll();
        if (sourceFile != nullptr) {
            bool retval = attributes.remove(sourceFile);
            HY_CHECK_INTERNAL(retval, "retval", SRC);
            if (srcFilePool != nullptr)
                srcFilePool->putObject(sourceFile);
            sourceFile = nullptr;
        }
        if (attributeInfoPool != nullptr)
            hyla::releaseEach(attributes, [](void *a) {
                attributeInfoPool->putObject(static_cast<HY_ClassAttribute *>(a));
            });
        attributes.removeAll();
        delete[] interfaces;
        interfaces = nullptr;
    });
}

// ---- parsing

HY_ClassInfo *HY_ClassInfo::model() const
{
    HY_ClassInfo *self = const_cast<HY_ClassInfo *>(this);
    HY_CHECK_INTERNAL(!isBroken(), "!broken", SRC);
    if (!isParsed())
        self->parse0();
    return self;
}

void HY_ClassInfo::parse() const
{
    guarded([&] { model(); });
}

void HY_ClassInfo::parse0()
{
    HY_CHECK_INTERNAL(!isParsed(), "!parsed", SRC);
    state |= PARSED;
    try {
        ByteCodeIStream bcs(buflen, filebuf);
        parseClassHeader(bcs);
        parseConstantPool(bcs);
        parseClassInfo(bcs);
        parseFields(bcs);
        parseMethods(bcs);
        parseAttributes(bcs);
    } catch (...) {
        // What the failed parse built stays only to be destroyed.
        state |= BROKEN;
        throw;
    }
}

void HY_ClassInfo::parseClassHeader(ByteCodeIStream &bcs)
{
    uint32_t magic = bcs.curr_u4bytes();
    HY_CHECK_ASSERT(magic == JAVA_MAGIC, "magic == JAVA_MAGIC", SRC);
    minorVersion = bcs.curr_u2bytes();
    majorVersion = bcs.curr_u2bytes();
    HY_CHECK_ASSERT(majorVersion >= REQUIRE_VERSION, "major_version >= REQUIRE_VERSION", SRC);
}

void HY_ClassInfo::parseConstantPool(ByteCodeIStream &bcs)
{
    constant_pool.read(bcs);
}

void HY_ClassInfo::parseClassInfo(ByteCodeIStream &bcs)
{
    int32_t offset = bcs.getCurrPos();
    HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >= 0 && offset < buflen", SRC);
    classInfoStart = offset;
    accessFlags = bcs.curr_u2bytes();
    this_class = bcs.curr_u2bytes();
    super_class = bcs.curr_u2bytes();
    uint16_t count = bcs.curr_u2bytes();
    // The table must be there before it is allocated.
    HY_CHECK_ASSERT(int64_t(bcs.getCurrPos()) + 2 * int64_t(count) <= buflen,
                    "offset >= 0 && offset + 2 <= buflen", HY_BCB_HEADER);
    if (count != 0) {
        interfaces = new uint16_t[count];
        interfaceCount = count;
        for (uint16_t i = 0; i < count; ++i)
            interfaces[i] = bcs.curr_u2bytes();
    }
}

void HY_ClassInfo::parseFields(ByteCodeIStream &bcs)
{
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        HY_FieldInfo *f = static_cast<HY_FieldInfo *>(fieldInfoPool->getObject());
        try {
            f->reinitialize(&constant_pool, this);
            fields.append(f);
        } catch (...) {
            fieldInfoPool->putObject(f);
            throw;
        }
        f->fieldFlags &= ~1u;
        f->readMember(bcs);
    }
}

void HY_ClassInfo::parseMethods(ByteCodeIStream &bcs)
{
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(methodInfoPool->getObject());
        try {
            m->reinitialize(&constant_pool, this);
            methods.append(m);
        } catch (...) {
            methodInfoPool->putObject(m);
            throw;
        }
        m->methodFlags &= ~1u;
        m->readMember(bcs);
        if (m->hasCode())
            validateCode(m);
    }
}

void HY_ClassInfo::parseAttributes(ByteCodeIStream &bcs)
{
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        // The first SourceFile is the class's source file and goes to the front.
        // A later one stays where it stood, as a plain attribute, so that a
        // class written from what was read reads back the same.
        if (sourceFile == nullptr && HY_SourceFile::nextIs(bcs, &constant_pool)) {
            HY_SourceFile *s = static_cast<HY_SourceFile *>(srcFilePool->getObject());
            try {
                s->reinitialize(&constant_pool, this, true);
                attributes.prepend(s);
            } catch (...) {
                srcFilePool->putObject(s);
                throw;
            }
            sourceFile = s;
            readAttribute(bcs, *s);
        } else {
            // Every attribute name must be a Utf8 entry, also of the ones kept raw.
            HY_Attribute::nextIsNamed(bcs, &constant_pool, "");
            HY_ClassAttribute *a = static_cast<HY_ClassAttribute *>(attributeInfoPool->getObject());
            try {
                a->reinitialize(&constant_pool, this);
                attributes.append(a);
            } catch (...) {
                attributeInfoPool->putObject(a);
                throw;
            }
            readAttribute(bcs, *a);
        }
    }
}

// Code is checked as the class is read: the handlers and ranges of the
// exception table, the local slots the arguments need, and the indexes of the
// Exceptions attribute.
void HY_ClassInfo::validateCode(HY_MethodInfo *m)
{
    HY_Code *code = m->getCode();
    code->parse();
    uint32_t poolsize = constant_pool.getSize();
    uint32_t codelength = code->getCodeLength();
    eachNode(code->getExceptionTable()->getEntries(), [&](void *p) {
        const HY_ExceptionTable::Entry *e = static_cast<const HY_ExceptionTable::Entry *>(p);
        HY_CHECK_ASSERT(e->catchType < poolsize, "(catchtype >= 0) && (catchtype < poolsize)", SRC);
        HY_CHECK_ASSERT(e->startPC < e->endPC, "(start >= 0) && (start < end)", SRC);
        HY_CHECK_ASSERT(e->handlerPC < codelength, "handler < codelength", SRC);
    });

    // The descriptor and the name are read where the pool stores them: the
    // check makes none of their entries.
    const char *text = nullptr;
    uint16_t length = 0;
    long slots = -1;
    if (constant_pool.utf8At(m->getSignatureIndex(), &text, &length))
        slots = argumentSlots(text, length);
    unsigned long args_size = 0;
    if (slots >= 0) {
        args_size = static_cast<unsigned long>(slots);
    } else {
        HY_Signature sig = m->getSignature();
        HY_CHECK_ASSERT(sig.isMethod(), "signature.isMethod()", SRC);
        unsigned long n = sig.getNumArguments();
        for (unsigned long i = 1; i <= n; ++i) {
            char d = sig.getArgument(i).getDescriptor();
            args_size += (d == 'J' || d == 'D') ? 2 : 1;
        }
    }
    if (!m->getAccessFlags().isStatic() &&
        !m->hasName(HY_MethodInfo::CLINIT_METHOD_NAME, sizeof "<clinit>" - 1))
        args_size += 1;
    HY_CHECK_ASSERT(args_size <= 255, "args_size <= 255", SRC);
    unsigned long num_locs = code->getMaxLocals();
    HY_CHECK_ASSERT(num_locs >= args_size, "num_locs >= args_size", SRC);

    eachNode(m->attributes, [&](void *p) {
        const HY_Attribute *a = static_cast<const HY_Attribute *>(p);
        if (a == code)
            return;
        // Every member attribute's name was found to be a Utf8 entry as it was read.
        const char *name = nullptr;
        uint16_t nameLength = 0;
        if (constant_pool.utf8At(a->getNameIndex(), &name, &nameLength)
                ? !HY_ConstantUtf8::sameText(name, nameLength, EXCEPTIONS, sizeof "Exceptions" - 1)
                : strcmp(a->getName(), EXCEPTIONS) != 0)
            return;
        // The table is read from the attribute's own data only.
        ByteCodeIStream table(long(a->getAttributeLength()), const_cast<char *>(a->getAttribute()));
        uint16_t count = table.curr_u2bytes();
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t except = table.curr_u2bytes();
            HY_CHECK_ASSERT(except < poolsize, "except < poolsize", SRC);
        }
    });
}

bool HY_ClassInfo::isValid()
{
    return guarded([&]() -> bool {
        try {
            if (!isParsed() && !isBroken()) {
                parse0();
            } else {
                // The model and its edits stay as they are: the bytes are checked in a
                // scratch object that borrows them.
                HY_ClassInfo scratch(buflen, filebuf, false);
                scratch.parse0();
            }
            return true;
        } catch (const hyla::HY_CheckFailure &) {
            hyla::recordedWarning(1, "Class failed isValid() check", SRC, __LINE__);
            return false;
        }
    });
}

// ---- writing

uint32_t HY_ClassInfo::getWriteLength() const
{
    return guarded([&]() -> uint32_t {
        HY_CHECK_INTERNAL(!isBroken(), "!broken", SRC);
        if (!isParsed())
            return uint32_t(buflen);
        uint32_t n = constant_pool.getWriteLength() + 18 + 2u * interfaceCount;
        eachElement(fields,
                    [&](void *f) { n += static_cast<HY_FieldInfo *>(f)->getWriteLength(); });
        n += 2;
        eachElement(methods,
                    [&](void *m) { n += static_cast<HY_MethodInfo *>(m)->getWriteLength(); });
        n += 2;
        eachNode(attributes,
                 [&](void *a) { n += static_cast<HY_Attribute *>(a)->getWriteLength(); });
        return n;
    });
}

void HY_ClassInfo::write(unsigned long len, char *buf)
{
    guarded([&] {
        HY_CHECK_INTERNAL(buf != nullptr, "buf != NULL", SRC);
        HY_CHECK_INTERNAL(!isBroken(), "!broken", SRC);
        ByteCodeOStream bcs(long(len), buf);
        write(bcs);
        unsigned long expected = getWriteLength();
        HY_CHECK_ASSERT(((unsigned long)bcs.getCurrPos()) == expected && len == expected,
                        "((unsigned long)bcs.getBufferLength()) == getWriteLength() && len == "
                        "getWriteLength()",
                        SRC);
    });
}

void HY_ClassInfo::write(ByteCodeOStream &bcs)
{
    if (!isParsed()) {
        bcs.curr_writesNbytes(buflen, filebuf);
        return;
    }
    writeClassHeader(bcs);
    writeConstantPool(bcs);
    writeClassInfo(bcs);
    writeFields(bcs);
    writeMethods(bcs);
    writeAttributes(bcs);
}

void HY_ClassInfo::writeClassHeader(ByteCodeOStream &bcs)
{
    bcs.curr_writesNbytes(CLASS_HEADER_SIZE, filebuf);
}

void HY_ClassInfo::writeConstantPool(ByteCodeOStream &bcs)
{
    constant_pool.write(bcs);
}

void HY_ClassInfo::writeClassInfo(ByteCodeOStream &bcs)
{
    bcs.curr_writeu2bytes(accessFlags);
    bcs.curr_writeu2bytes(this_class);
    bcs.curr_writeu2bytes(super_class);
    bcs.curr_writesNbytes(INTERFACES_COUNT_FIELD_SIZE + INTERFACE_ENTRY_SIZE * interfaceCount,
                          filebuf + classInfoStart + CLASS_INFO_SIZE);
}

void HY_ClassInfo::writeFields(ByteCodeOStream &bcs)
{
    HY_CHECK_ASSERT(fields.getSize() <= USHRT_MAX, "fields.getSize() <= USHRT_MAX", SRC);
    bcs.curr_writeu2bytes(uint16_t(fields.getSize()));
    eachElement(fields,
                [&](void *f) { static_cast<HY_FieldInfo *>(f)->writeMember(bcs, nullptr, true); });
}

void HY_ClassInfo::writeMethods(ByteCodeOStream &bcs)
{
    HY_CHECK_ASSERT(methods.getSize() <= USHRT_MAX, "methods.getSize() <= USHRT_MAX", SRC);
    bcs.curr_writeu2bytes(uint16_t(methods.getSize()));
    eachElement(methods, [&](void *p) {
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(p);
        m->writeMember(bcs, m->getCode(), false);
    });
}

void HY_ClassInfo::writeAttributes(ByteCodeOStream &bcs)
{
    HY_CHECK_ASSERT(attributes.getSize() <= USHRT_MAX, "attributes.getSize() <= USHRT_MAX", SRC);
    bcs.curr_writeu2bytes(uint16_t(attributes.getSize()));
    eachNode(attributes, [&](void *a) { writeAttribute(bcs, *static_cast<HY_Attribute *>(a)); });
}

// Each method's code is checked and laid out anew; the first that cannot be
// written makes the class's answer false. An unparsed class has nothing to lay
// out.
bool HY_ClassInfo::checkCodeOffsets()
{
    return guarded([&] {
        HY_CHECK_INTERNAL(!isBroken(), "!broken", SRC);
        if (!isParsed())
            return true;
        for (uint32_t i = 0; i < methods.getSize(); ++i) {
            HY_MethodInfo *m = static_cast<HY_MethodInfo *>(methods.getIndex(i));
            if (m->hasCode() && !m->getCode()->checkOffsets())
                return false;
        }
        return true;
    });
}

// ---- queries

uint16_t HY_ClassInfo::getMinorVersion() const
{
    return guarded([&] { return model()->minorVersion; });
}

uint16_t HY_ClassInfo::getMajorVersion() const
{
    return guarded([&] { return model()->majorVersion; });
}

HY_ConstantPool &HY_ClassInfo::getConstantPool()
{
    return guarded([&]() -> HY_ConstantPool & { return model()->constant_pool; });
}

const HY_ConstantPool &HY_ClassInfo::getConstantPool() const
{
    return guarded([&]() -> const HY_ConstantPool & { return model()->constant_pool; });
}

HY_AccessFlags HY_ClassInfo::getAccessFlags() const
{
    return guarded([&] { return HY_AccessFlags(model()->accessFlags); });
}

uint16_t HY_ClassInfo::getNameIndex() const
{
    return guarded([&] { return model()->this_class; });
}

uint16_t HY_ClassInfo::getSuperClassNameIndex() const
{
    return guarded([&] { return model()->super_class; });
}

// The class name of a Class entry; a Class entry whose name is not a Utf8 entry
// is an error here, not a NULL text for the caller.
const char *HY_ClassInfo::classNameOf(uint16_t index, const char *condition) const
{
    const HY_ConstantPoolEntry &e = constant_pool.existing(index);
    HY_CHECK_ASSERT(e.getType() == CPT_Class, condition, SRC);
    const char *name = e.getClassName();
    HY_CHECK_ASSERT(name != nullptr, "getClassName() != NULL", SRC);
    return name;
}

const char *HY_ClassInfo::getName() const
{
    return guarded([&] {
        return model()->classNameOf(this_class, "constant_pool[this_class].getType() == CPT_Class");
    });
}

const char *HY_ClassInfo::getSuperClassName() const
{
    return guarded([&]() -> const char * {
        model();
        if (strcmp(getName(), JAVA_LANG_OBJECT) == 0) {
            HY_CHECK_INTERNAL(super_class == 0, "super_class == 0", SRC);
            return "";
        }
        return classNameOf(super_class, "constant_pool[super_class].getType() == CPT_Class");
    });
}

HY_Vector::Enumeration *HY_ClassInfo::getInterfaceNames()
{
    return guarded([&] {
        model();
        if (interfaceNames.getSize() == 0 && interfaceCount != 0) {
            // All names or none: a failure half way leaves no partial list for
            // the next call to hand out.
            try {
                for (uint16_t i = 0; i < interfaceCount; ++i) {
                    const char *name = constant_pool.existing(interfaces[i]).getClassName();
                    HY_CHECK_ASSERT(name != nullptr, "getClassName() != NULL", SRC);
                    interfaceNames.append(const_cast<char *>(name));
                }
            } catch (...) {
                interfaceNames.removeAll();
                throw;
            }
        }
        return interfaceNames.getEnumeration();
    });
}

HY_Vector::Enumeration *HY_ClassInfo::getFields()
{
    return guarded([&] { return model()->fields.getEnumeration(); });
}

HY_Vector::Enumeration *HY_ClassInfo::getMethods()
{
    return guarded([&] { return model()->methods.getEnumeration(); });
}

HY_LinkList::Enumeration *HY_ClassInfo::getAttributes()
{
    return guarded([&] { return model()->attributes.getEnumeration(); });
}

bool HY_ClassInfo::hasSourceFile() const
{
    return guarded([&] { return model()->sourceFile != nullptr; });
}

HY_SourceFile *HY_ClassInfo::getSourceFile()
{
    return guarded([&] { return model()->sourceFile; });
}

const char *HY_ClassInfo::getSourceFileName() const
{
    return guarded([&]() -> const char * {
        HY_SourceFile *s = model()->sourceFile;
        return s != nullptr ? s->getSourceFileName() : nullptr;
    });
}

bool HY_ClassInfo::isSystemClass() const
{
    return guarded([&] {
        const char *name = getName();
        const char *const prefixes[] = {JAVA, SUN, JAVAX, COM_SUN, JDK};
        for (const char *p : prefixes)
            if (strncmp(name, p, strlen(p)) == 0)
                return true;
        return false;
    });
}

bool HY_ClassInfo::hasFinalizeMethod() const
{
    return guarded([&] {
        bool found = false;
        eachElement(model()->methods, [&](void *m) {
            if (!found && static_cast<HY_MethodInfo *>(m)->isFinalizeMethod())
                found = true;
        });
        return found;
    });
}

uint32_t HY_ClassInfo::sizeOf() const
{
    return guarded([&] {
        uint32_t n = 0;
        eachElement(model()->fields,
                    [&](void *f) { n += static_cast<HY_FieldInfo *>(f)->sizeOf(); });
        return n;
    });
}

const HY_MethodInfo *HY_ClassInfo::findMethod0(const char *name) const
{
    const HY_MethodInfo *found = nullptr;
    eachElement(methods, [&](void *p) {
        const HY_MethodInfo *m = static_cast<const HY_MethodInfo *>(p);
        if (found == nullptr && strcmp(m->getName(), name) == 0)
            found = m;
    });
    return found;
}

const HY_MethodInfo *HY_ClassInfo::findMethod0(const char *name, const HY_Signature &s) const
{
    const HY_MethodInfo *found = nullptr;
    eachElement(methods, [&](void *p) {
        const HY_MethodInfo *m = static_cast<const HY_MethodInfo *>(p);
        if (found == nullptr && strcmp(m->getName(), name) == 0 && s == m->getSignature())
            found = m;
    });
    return found;
}

HY_MethodInfo *HY_ClassInfo::findMethod(const char *name)
{
    return guarded([&] { return const_cast<HY_MethodInfo *>(model()->findMethod0(name)); });
}

const HY_MethodInfo *HY_ClassInfo::findMethod(const char *name) const
{
    return guarded([&] { return model()->findMethod0(name); });
}

HY_MethodInfo *HY_ClassInfo::findMethod(const char *name, const HY_Signature &s)
{
    return guarded([&] { return const_cast<HY_MethodInfo *>(model()->findMethod0(name, s)); });
}

const HY_MethodInfo *HY_ClassInfo::findMethod(const char *name, const HY_Signature &s) const
{
    return guarded([&] { return model()->findMethod0(name, s); });
}

const HY_ClassAttribute *HY_ClassInfo::findAttribute(const char *name) const
{
    return guarded([&]() -> const HY_ClassAttribute * {
        const HY_ClassAttribute *found = nullptr;
        eachNode(model()->attributes, [&](void *p) {
            const HY_ClassAttribute *a = static_cast<const HY_ClassAttribute *>(p);
            if (found == nullptr && strcmp(a->getName(), name) == 0)
                found = a;
        });
        return found;
    });
}

// ---- edits

void HY_ClassInfo::setAccessFlags(HY_AccessFlags f)
{
    guarded([&] {
        model()->accessFlags = f;
        setModified();
    });
}

void HY_ClassInfo::setNameIndex(uint16_t n)
{
    guarded([&] {
        model()->this_class = n;
        setModified();
    });
}

HY_FieldInfo *HY_ClassInfo::addField(uint16_t name, uint16_t descriptor)
{
    return guarded([&]() -> HY_FieldInfo * {
        model();
        HY_FieldInfo *f = static_cast<HY_FieldInfo *>(fieldInfoPool->getObject());
        try {
            f->reinitialize(&constant_pool, this);
            f->setNameIndex(name);
            f->setSignatureIndex(descriptor);
            fields.append(f);
        } catch (...) {
            fieldInfoPool->putObject(f);
            throw;
        }
        // A field the caller adds is user-created, as an added method is.
        f->fieldFlags |= 1;
        setModified();
        return f;
    });
}

HY_FieldInfo *HY_ClassInfo::addField(const char *name, HY_Signature s)
{
    return guarded([&]() -> HY_FieldInfo * {
        model();
        HY_CHECK_ASSERT(s.isNullTerminated(), "isNullTerminated()", SRC);
        uint16_t d = constant_pool.getConstantUtf8(s.getUtf8());
        uint16_t n = constant_pool.getConstantUtf8(name);
        return addField(n, d);
    });
}

HY_MethodInfo *HY_ClassInfo::addMethod(uint16_t name, uint16_t descriptor)
{
    return guarded([&]() -> HY_MethodInfo * {
        model();
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(methodInfoPool->getObject());
        try {
            m->reinitialize(&constant_pool, this);
            m->setNameIndex(name);
            m->setSignatureIndex(descriptor);
            methods.append(m);
        } catch (...) {
            methodInfoPool->putObject(m);
            throw;
        }
        setModified();
        return m;
    });
}

HY_MethodInfo *HY_ClassInfo::addMethod(const char *name, HY_Signature s)
{
    return guarded([&]() -> HY_MethodInfo * {
        model();
        HY_CHECK_ASSERT(s.isNullTerminated(), "isNullTerminated()", SRC);
        uint16_t d = constant_pool.getConstantUtf8(s.getUtf8());
        uint16_t n = constant_pool.getConstantUtf8(name);
        return addMethod(n, d);
    });
}

HY_ClassAttribute *HY_ClassInfo::addAttribute(const char *name, unsigned long length,
                                              const char *data)
{
    return guarded([&]() -> HY_ClassAttribute * {
        model();
        return addNamedAttribute(constant_pool.getConstantUtf8(name), length, data);
    });
}

HY_ClassAttribute *HY_ClassInfo::addAttribute(uint16_t name, unsigned long length, const char *data)
{
    return guarded([&]() -> HY_ClassAttribute * {
        model();
        // A name that is no Utf8 entry would make a class nobody can read.
        if (constant_pool.existing(name).getType() != CPT_Utf8) {
            hyla::recoverableError(-1, NON_UTF8_NAME, SRC, __LINE__);
            HY_ErrorDetected();
        }
        return addNamedAttribute(name, length, data);
    });
}

// A SourceFile the caller adds becomes the class's source file, as it would
// when the class is read again; a class has one at most.
HY_ClassAttribute *HY_ClassInfo::addNamedAttribute(uint16_t name, unsigned long length,
                                                   const char *data)
{
    HY_CHECK_INTERNAL(length <= HY_MemoryBuffer::CHUNK_SIZE, "size <= CHUNK_SIZE",
                      "utilities\\include\\memoryBuffer");
    bool source =
        strcmp(constant_pool.existing(name).getUtf8(), HY_SourceFile::ATTRIBUTE_NAME) == 0;
    if (source)
        HY_CHECK_INTERNAL(sourceFile == nullptr, "sourceFile == NULL", SRC);
    char *copy = bufferString(unsigned(length), data);
    ObjectPool *from = source ? srcFilePool : attributeInfoPool;
    HY_ClassAttribute *a = static_cast<HY_ClassAttribute *>(from->getObject());
    try {
        if (source)
            static_cast<HY_SourceFile *>(a)->reinitialize(&constant_pool, this, true);
        else
            a->reinitialize(&constant_pool, this);
        a->setNameIndex0(name);
        a->setAttributeLength0(uint32_t(length));
        a->data = copy;
        if (source)
            attributes.prepend(a);
        else
            attributes.append(a);
    } catch (...) {
        from->putObject(a);
        throw;
    }
    if (source)
        sourceFile = static_cast<HY_SourceFile *>(a);
    setModified();
    return a;
}

// ---- buffered strings

char *HY_ClassInfo::bufferString(const char *text)
{
    return guarded([&] {
        size_t n = strlen(text) + 1;
        HY_CHECK_INTERNAL(n <= HY_MemoryBuffer::CHUNK_SIZE, "size <= CHUNK_SIZE",
                          "utilities\\include\\memoryBuffer");
        return bufferString(unsigned(n), text);
    });
}

char *HY_ClassInfo::bufferString(unsigned size)
{
    return guarded([&] { return static_cast<char *>(memoryBuffer.get(size)); });
}

char *HY_ClassInfo::bufferString(unsigned size, const char *bytes)
{
    return guarded([&]() -> char * {
        char *p = static_cast<char *>(memoryBuffer.get(size));
        if (size != 0)
            memcpy(p, bytes, size);
        return p;
    });
}

// ---- text form

std::ostream &operator<<(std::ostream &os, const HY_ClassInfo &c)
{
    HY_ClassInfo &cls = const_cast<HY_ClassInfo &>(c);
    os << cls.getAccessFlags() << cls.getName() << " extends " << cls.getSuperClassName();
    HY_Vector::Enumeration *names = cls.getInterfaceNames();
    if (names->hasMoreElements()) {
        os << " implements ";
        bool first = true;
        while (names->hasMoreElements()) {
            if (!first)
                os << ", ";
            os << static_cast<const char *>(names->nextElement());
            first = false;
        }
    }
    os << " {" << '\n';
    eachElement(cls.fields,
                [&](void *f) { os << '\t' << *static_cast<HY_MemberInfo *>(f) << '\n'; });
    eachElement(cls.methods,
                [&](void *m) { os << '\t' << *static_cast<HY_MemberInfo *>(m) << '\n'; });
    return os << "}";
}
