// Fields, methods and access flags: reading and writing members, their names and
// descriptors, and their attributes.

#include "memberInfo.h"

#include <limits.h>
#include <string.h>

#include <ostream>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "classInfo.h"
#include "instruction.h"
#include "listWalk.h"
#include "modifiedUtf8.h"
#include "pooledClassDef.h"
#include "recovery.h"

// Reads, changes and writes the fields and methods of a class, with names and descriptors kept as
// indexes into the constant pool. A member comes from a pool, is bound to its class by
// reinitialize(), and is then filled by readMember() or the setters. Its attributes sit in one
// list, but a field's ConstantValue and a method's Code come from pools of their own and are also
// reached through a direct pointer. The virtual readSpecial() and addSpecial() route those two
// kinds, and they must leave the list before the base class releases the rest. The class_init()
// functions create the pools and have to run first.
#define HY_MEMBER_SOURCE "ClassInfo\\memberInfo"

using hyla::guarded;

const uint16_t HY_MemberInfo::HEADER_LENGTH;
// These pools are shared by all members. They exist between class_init() and class_fini(), and the
// release code tests them for null outside that span.
ObjectPool *HY_MemberInfo::memberAttrPool = nullptr;
ObjectPool *HY_FieldInfo::constantValuePool = nullptr;
ObjectPool *HY_MethodInfo::codePool = nullptr;

const char *const HY_MethodInfo::CLINIT_METHOD_NAME = "<clinit>";
const char *const HY_MethodInfo::INIT_METHOD_NAME = "<init>";
const char *const HY_MethodInfo::MAIN_METHOD_NAME = "main";
const char *const HY_MethodInfo::FINALIZE_METHOD_NAME = "finalize";
const char *const HY_MethodInfo::SYNTHETIC_ATTRIBUTE_NAME = "Synthetic";
const HY_Signature HY_MethodInfo::CLINIT_METHOD_SIGNATURE("()V");
const HY_Signature HY_MethodInfo::MAIN_METHOD_SIGNATURE("([Ljava/lang/String;)V");
const HY_Signature HY_MethodInfo::FINALIZE_METHOD_SIGNATURE("()V");

const uint16_t HY_AccessFlags::ACC_PUBLIC;
const uint16_t HY_AccessFlags::ACC_PRIVATE;
const uint16_t HY_AccessFlags::ACC_PROTECTED;
const uint16_t HY_AccessFlags::ACC_STATIC;
const uint16_t HY_AccessFlags::ACC_FINAL;
const uint16_t HY_AccessFlags::ACC_SYNCHRONIZED;
const uint16_t HY_AccessFlags::ACC_VOLATILE;
const uint16_t HY_AccessFlags::ACC_TRANSIENT;
const uint16_t HY_AccessFlags::ACC_NATIVE;
const uint16_t HY_AccessFlags::ACC_INTERFACE;
const uint16_t HY_AccessFlags::ACC_ABSTRACT;

namespace {

const char *const NON_UTF8_NAME = "Can't set the attribute name index to a non ConstantUtf8 entry";

// Walks a linked list's nodes without handing out an enumeration.
template <class F>
void eachNode(const HY_LinkList &l, F f)
{
    // The step to the next node runs after f, so f must not remove the node it is given. The walk
    // stops at the tail without asking it for a next node.
    for (HY_LinkList::Node *n = l.getHeadLinkNode(); n != nullptr;
         n = n == l.getTailNode() ? nullptr : n->getNextNode())
        f(n->getContent());
}

} // namespace

std::ostream &operator<<(std::ostream &os, const HY_AccessFlags &flags)
{
    // The index is the bit number, so 0x0009 prints "public static ". Bits without a word print as
    // their hex value.
    static const char *const words[16] = {"public", "private",      "protected", "static",
                                          "final",  "synchronized", "volatile",  "transient",
                                          "native", "interface",    "abstract",  "0x0800",
                                          "0x1000", "0x2000",       "0x4000",    "0x8000"};
    unsigned short f = flags;
    for (int bit = 0; bit < 16; ++bit)
        if (f & (1u << bit))
            os << words[bit] << ' ';
    return os;
}

// ---- the member

void HY_MemberInfo::class_init()
{
    memberAttrPool = HY_MemberAttribute::createObjectPool();
}

void HY_MemberInfo::class_fini()
{
    delete memberAttrPool;
    // Members destroyed after this point see the null and do not try to return their attributes.
    memberAttrPool = nullptr;
}

HY_MemberInfo::~HY_MemberInfo()
{
    // The destructors of fields and methods have already run finalizeField() or finalizeMethod(),
    // so the list holds only attributes from memberAttrPool.
    finalize0();
}

void HY_MemberInfo::initialize()
{
    initialize0();
}
void HY_MemberInfo::finalize()
{
    finalize0();
}

// The attribute list is not touched here; finalize0() has emptied it before a pooled member is
// used again.
void HY_MemberInfo::initialize0()
{
    accessFlags = 0;
    nameIndex = 0;
    signatureIndex = 0;
    pool = nullptr;
    clazz = nullptr;
}

void HY_MemberInfo::finalize0()
{
    // Every element is cast to HY_MemberAttribute and put into that pool, so a ConstantValue or
    // Code must have been taken out before.
    if (memberAttrPool != nullptr)
        hyla::releaseEach(attributes, [](void *a) {
            memberAttrPool->putObject(static_cast<HY_MemberAttribute *>(a));
        });
    // The member goes back to its pool: the enumerations a caller asked for
    // go with its attributes, or each one would stay with the pooled member.
    attributes.finalize0();
}

// Has to come before reading or setting anything, since the name and descriptor checks need both
// the pool and the class.
void HY_MemberInfo::reinitialize(HY_ConstantPool *p, HY_ClassInfo *cls)
{
    HY_CHECK_INTERNAL(p != nullptr && cls != nullptr, "p != NULL && cls != NULL", HY_MEMBER_HEADER);
    pool = p;
    clazz = cls;
}

HY_ConstantPool *HY_MemberInfo::getConstantPool() const
{
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_MEMBER_HEADER);
    return pool;
}

HY_ClassInfo *HY_MemberInfo::getClass() const
{
    return guarded([&]() -> HY_ClassInfo * {
        HY_CHECK_INTERNAL(clazz != nullptr, "clazz != NULL", HY_MEMBER_HEADER);
        return clazz;
    });
}

uint32_t HY_MemberInfo::getWriteLength() const
{
    return guarded([&]() -> uint32_t {
        // Access flags, name index, descriptor index and attribute count, two bytes each, as
        // writeMember() writes them.
        uint32_t n = 8;
        eachNode(attributes,
                 [&](void *a) { n += static_cast<HY_Attribute *>(a)->getWriteLength(); });
        return n;
    });
}

// The type check has to come before the cast, as the index may name any kind of entry.
const HY_ConstantUtf8 &HY_MemberInfo::nameEntry() const
{
    const HY_ConstantPoolEntry &e = getConstantPool()->existing(nameIndex);
    HY_CHECK_ASSERT(e.getType() == CPT_Utf8,
                    "(*getConstantPool())[name_index].getType() == CPT_Utf8", HY_MEMBER_HEADER);
    return static_cast<const HY_ConstantUtf8 &>(e);
}

bool HY_MemberInfo::hasName(const char *name, size_t n) const
{
    const char *text = nullptr;
    uint16_t length = 0;
    // Compares against the text in the pool directly where utf8At() can supply it. Otherwise
    // nameEntry() runs its checks and reports a bad index in the usual way.
    if (getConstantPool()->utf8At(nameIndex, &text, &length))
        return HY_ConstantUtf8::sameText(text, length, name, n);
    return nameEntry().hasText(name, n); // no Utf8 entry: fails there
}

const char *HY_MemberInfo::getName() const
{
    return guarded([&]() -> const char * { return nameEntry().getUtf8(); });
}

HY_Signature HY_MemberInfo::getSignature() const
{
    return guarded([&]() -> HY_Signature {
        const HY_ConstantPoolEntry &e = getConstantPool()->existing(signatureIndex);
        HY_CHECK_ASSERT(e.getType() == CPT_Utf8,
                        "(*getConstantPool())[signature_index].getType() == CPT_Utf8",
                        HY_MEMBER_HEADER);
        return HY_Signature(e.getUtf8());
    });
}

// Shared by the setters and readMember(). The field is passed by reference and stored last, so a
// refused index leaves the old one in place.
void HY_MemberInfo::checkedIndex(uint16_t n, uint16_t &field)
{
    // The slot's type decides: a name read from the class makes no entry.
    const HY_ConstantPool *p = getConstantPool();
    HY_ConstantPoolType t = p->typeAt(n);
    if (t == CPT_Invalid)
        (void)p->existing(n); // fails: no entry in that slot
    if (t != CPT_Utf8) {
        hyla::recoverableError(-1, NON_UTF8_NAME, HY_MEMBER_SOURCE, __LINE__);
        HY_ErrorDetected();
    }
    HY_CHECK_INTERNAL(clazz != nullptr, "clazz != NULL", HY_MEMBER_HEADER);
    clazz->setModified();
    field = n;
}

void HY_MemberInfo::setNameIndex(uint16_t n)
{
    guarded([&] { checkedIndex(n, nameIndex); });
}

void HY_MemberInfo::setSignatureIndex(uint16_t n)
{
    guarded([&] { checkedIndex(n, signatureIndex); });
}

void HY_MemberInfo::setName(const char *name)
{
    guarded([&] {
        getClass()->setModified();
        nameIndex = getConstantPool()->getConstantUtf8(name);
        // The pool holds the name in the class file's form.
        hyla::ModifiedUtf8 stored(name);
        // Compares with the converted text and not with the caller's: a character above U+FFFF
        // takes four bytes in UTF-8 but six in the class file's form.
        HY_CHECK_INTERNAL(strcmp(stored.text(), getName()) == 0, "strcmp(n, getName()) == 0",
                          HY_MEMBER_SOURCE);
    });
}

void HY_MemberInfo::setSignature(HY_Signature s)
{
    guarded([&] {
        getClass()->setModified();
        // A type cut from a longer descriptor, such as a result of getArgument(), is refused here,
        // because getUtf8() would carry the text after it into the pool.
        HY_CHECK_ASSERT(s.isNullTerminated(), "isNullTerminated()", HY_MEMBER_SOURCE);
        signatureIndex = getConstantPool()->getConstantUtf8(s.getUtf8());
        hyla::ModifiedUtf8 stored(s.getUtf8());
        HY_CHECK_ASSERT(strcmp(stored.text(), getSignature().getUtf8()) == 0,
                        "strcmp(s.getUtf8(), getSignature().getUtf8()) == 0", HY_MEMBER_SOURCE);
    });
}

// The enumeration stays with the list until the member is finalized, so code in this file walks
// the nodes with eachNode() instead.
HY_LinkList::Enumeration *HY_MemberInfo::getAttributes()
{
    return guarded([&] { return attributes.getEnumeration(); });
}

// Returns an attribute that is in the list but has no name or data yet; the caller fills it in.
HY_MemberAttribute *HY_MemberInfo::takeMemberAttribute()
{
    HY_MemberAttribute *a = static_cast<HY_MemberAttribute *>(memberAttrPool->getObject());
    try {
        a->reinitialize(getConstantPool(), this);
        attributes.append(a);
    } catch (...) {
        // On failure the list does not hold the attribute, so it is returned to the pool here or
        // it would be lost.
        memberAttrPool->putObject(a);
        throw;
    }
    return a;
}

HY_MemberAttribute *HY_MemberInfo::addAttribute0()
{
    return guarded([&] { return takeMemberAttribute(); });
}

// An added attribute must be named by a Utf8 entry; a call that names anything
// else fails and adds nothing.
void HY_MemberInfo::checkAttributeName(uint16_t n) const
{
    const HY_ConstantPoolEntry &e = getConstantPool()->existing(n);
    if (e.getType() != CPT_Utf8) {
        hyla::recoverableError(-1, NON_UTF8_NAME, HY_MEMBER_SOURCE, __LINE__);
        HY_ErrorDetected();
    }
}

HY_MemberAttribute *HY_MemberInfo::addNamedAttribute(uint16_t name, unsigned long length,
                                                     const char *data)
{
    HY_CHECK_INTERNAL(length <= HY_MemoryBuffer::CHUNK_SIZE, "size <= CHUNK_SIZE",
                      "utilities\\include\\memoryBuffer");
    // Done before an attribute is taken, so a failure here leaves the member's list unchanged.
    char *copy = getClass()->bufferString(unsigned(length), data);
    // A name that the field or method treats specially yields its own attribute object; null means
    // an ordinary one is needed.
    HY_MemberAttribute *a = addSpecial(name);
    if (a == nullptr)
        a = takeMemberAttribute();
    a->setNameIndex0(name);
    a->setAttributeLength0(uint32_t(length));
    // The attribute points at the buffer kept by the class, not at the caller's data.
    a->data = copy;
    getClass()->setModified();
    return a;
}

// The index comes from getConstantUtf8(), so the entry type needs no check here, unlike in the
// overload that takes an index.
HY_MemberAttribute *HY_MemberInfo::addAttribute(const char *name, unsigned long length,
                                                const char *data)
{
    return guarded(
        [&] { return addNamedAttribute(getConstantPool()->getConstantUtf8(name), length, data); });
}

HY_MemberAttribute *HY_MemberInfo::addAttribute(uint16_t name, unsigned long length,
                                                const char *data)
{
    return guarded([&] {
        checkAttributeName(name);
        return addNamedAttribute(name, length, data);
    });
}

// Null means the name is not special. HY_FieldInfo overrides this for ConstantValue and
// HY_MethodInfo for Code.
HY_MemberAttribute *HY_MemberInfo::addSpecial(uint16_t)
{
    return nullptr;
}

bool HY_MemberInfo::isNamed(uint16_t n, const char *name) const
{
    return strcmp(getConstantPool()->existing(n).getUtf8(), name) == 0;
}

// Returns the first attribute with that name, or null. The walk cannot stop early, so the test on
// found keeps a later duplicate from replacing it.
const HY_Attribute *HY_MemberInfo::findAttribute(const char *name) const
{
    return guarded([&]() -> const HY_Attribute * {
        const HY_Attribute *found = nullptr;
        eachNode(attributes, [&](void *p) {
            const HY_Attribute *a = static_cast<const HY_Attribute *>(p);
            if (found == nullptr && strcmp(a->getName(), name) == 0)
                found = a;
        });
        return found;
    });
}

// An override that returns false must leave the stream where it was, because readMember() then
// reads the same attribute as an ordinary one.
bool HY_MemberInfo::readSpecial(ByteCodeIStream &)
{
    return false;
}

// The reads follow the class file order, each in its own statement. The constant pool must already
// be filled, since the indexes are checked as they are read.
void HY_MemberInfo::readMember(ByteCodeIStream &bcs)
{
    accessFlags = bcs.curr_u2bytes();
    checkedIndex(bcs.curr_u2bytes(), nameIndex);
    checkedIndex(bcs.curr_u2bytes(), signatureIndex);
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        if (readSpecial(bcs))
            continue;
        // Every attribute name must be a Utf8 entry, also of the ones kept raw.
        HY_Attribute::nextIsNamed(bcs, pool, "");
        readAttribute(bcs, *takeMemberAttribute());
    }
}

// Writes in the order readMember() reads. The field flag only selects the text of the failed check
// below.
void HY_MemberInfo::writeMember(ByteCodeOStream &bcs, const HY_Code *code, bool field) const
{
    bcs.curr_writeu2bytes(accessFlags);
    bcs.curr_writeu2bytes(nameIndex);
    bcs.curr_writeu2bytes(signatureIndex);
    // The count field holds 16 bits: a member with more attributes cannot be written.
    if (attributes.getSize() > USHRT_MAX) {
        if (field)
            HY_CHECK_ASSERT(false, "f.attributes.getSize() <= USHRT_MAX", HY_MEMBER_SOURCE);
        else
            HY_CHECK_ASSERT(false, "m.attributes.getSize() <= USHRT_MAX", HY_MEMBER_SOURCE);
    }
    bcs.curr_writeu2bytes(uint16_t(attributes.getSize()));
    // A method's one Code attribute has its own writer: as read, or laid out anew.
    eachNode(attributes, [&](void *p) {
        HY_Attribute *a = static_cast<HY_Attribute *>(p);
        if (a == code)
            const_cast<HY_Code *>(code)->write(bcs);
        else
            writeAttribute(bcs, *a);
    });
}

std::ostream &operator<<(std::ostream &os, const HY_MemberInfo &m)
{
    HY_Signature s = m.getSignature();
    // Each flag word ends with a space, so the name can follow directly: "public static main
    // [([Ljava/lang/String;)V]".
    return os << m.getAccessFlags() << m.getName() << " [" << s << "]";
}

// ---- fields

HY_POOLED_CLASS_DEF_BASE(HY_FieldInfo, HY_MEMBER_HEADER, true)

void HY_FieldInfo::class_init()
{
    // The heap supplies memory for the field objects themselves, the pool below their
    // ConstantValue attributes.
    fsHeap = new FixedSizeHeap(sizeof(HY_FieldInfo), HEAP_CAPACITY, HEAP_INCREMENT);
    constantValuePool = HY_ConstantValue::createObjectPool();
}

void HY_FieldInfo::class_fini()
{
    delete constantValuePool;
    constantValuePool = nullptr;
    delete fsHeap;
    fsHeap = nullptr;
}

HY_FieldInfo::~HY_FieldInfo()
{
    // Runs before the base destructor, which would otherwise put the ConstantValue into the pool
    // for ordinary attributes.
    finalizeField();
}

void HY_FieldInfo::initialize()
{
    HY_MemberInfo::initialize();
    constantValue = nullptr;
    fieldFlags = 0;
}

void HY_FieldInfo::finalize()
{
    // Same order as in the destructor: the ConstantValue leaves the list first, then the base
    // class releases what remains.
    finalizeField();
    HY_MemberInfo::finalize();
}

// Does nothing when there is no constant value, so it can run in finalize() and again in the
// destructor.
void HY_FieldInfo::finalizeField()
{
    if (constantValue == nullptr)
        return;
    bool retval = attributes.remove(constantValue);
    // The pointer and the list must agree: a constant value that is set is always in the attribute
    // list.
    HY_CHECK_INTERNAL(retval != false, "retval != false", HY_MEMBER_SOURCE);
    if (constantValuePool != nullptr)
        constantValuePool->putObject(constantValue);
    constantValue = nullptr;
}

// Takes a ConstantValue from its pool and puts it first in the list. A field can hold only one, so
// a second call fails the check before anything is taken.
HY_ConstantValue *HY_FieldInfo::addConstantValue0(bool read)
{
    HY_CHECK_INTERNAL(constantValue == nullptr, "constant_value == NULL", HY_MEMBER_SOURCE);
    HY_ConstantValue *cv = static_cast<HY_ConstantValue *>(constantValuePool->getObject());
    try {
        cv->reinitialize(getConstantPool(), this, read);
        attributes.prepend(cv);
    } catch (...) {
        constantValuePool->putObject(cv);
        throw;
    }
    // Set only after the attribute is in the list, so after a failure the field still has no
    // constant value.
    constantValue = cv;
    return cv;
}

HY_ConstantValue *HY_FieldInfo::addConstantValue(uint16_t index)
{
    return guarded([&]() -> HY_ConstantValue * {
        // A repeated call keeps the same attribute and only changes its index.
        if (constantValue == nullptr)
            addConstantValue0(false);
        constantValue->setConstantValueIndex(index);
        getClass()->setModified();
        return constantValue;
    });
}

bool HY_FieldInfo::readSpecial(ByteCodeIStream &bcs)
{
    if (!HY_ConstantValue::nextIs(bcs, pool))
        return false;
    // The attribute is linked first and then filled from the stream. If the class has a second
    // ConstantValue for this field, addConstantValue0() refuses it.
    readAttribute(bcs, *addConstantValue0(true));
    return true;
}

// An added ConstantValue becomes the field's constant value, as it would when
// the class is read again; a field has one at most.
HY_MemberAttribute *HY_FieldInfo::addSpecial(uint16_t name)
{
    if (!isNamed(name, HY_ConstantValue::ATTRIBUTE_NAME))
        return nullptr;
    // Passes true as for a read attribute, because addNamedAttribute() sets the name, length and
    // data afterwards.
    return addConstantValue0(true);
}

uint32_t HY_FieldInfo::sizeOf() const
{
    // The size follows from the descriptor alone; a letter that names no type fails in
    // HY_Signature::sizeOf().
    return guarded([&] { return getSignature().sizeOf(); });
}

// ---- methods

HY_POOLED_CLASS_DEF_BASE(HY_MethodInfo, HY_MEMBER_HEADER, true)

void HY_MethodInfo::class_init()
{
    // The heap holds the method objects, and codePool their Code attributes, which are pooled
    // apart from ordinary ones.
    fsHeap = new FixedSizeHeap(sizeof(HY_MethodInfo), HEAP_CAPACITY, HEAP_INCREMENT);
    codePool = HY_Code::createObjectPool();
}

void HY_MethodInfo::class_fini()
{
    delete codePool;
    codePool = nullptr;
    delete fsHeap;
    fsHeap = nullptr;
}

HY_MethodInfo::~HY_MethodInfo()
{
    // As for fields, the Code must leave the list before the base destructor treats the rest as
    // ordinary attributes.
    finalizeMethod();
}

void HY_MethodInfo::initialize()
{
    HY_MemberInfo::initialize();
    code = nullptr;
    methodFlags = 1;
}

void HY_MethodInfo::finalize()
{
    finalizeMethod();
    HY_MemberInfo::finalize();
}

// Takes the Code out of the list and returns it to its own pool. The pointer is cleared, so a
// second call returns at once.
void HY_MethodInfo::finalizeMethod()
{
    if (code == nullptr)
        return;
    bool retval = attributes.remove(code);
    HY_CHECK_INTERNAL(retval != false, "retval != false", HY_MEMBER_SOURCE);
    if (codePool != nullptr)
        codePool->putObject(code);
    code = nullptr;
}

// Links an empty Code as the first attribute. Callers that may meet a method with code test for it
// beforehand, since this fails in that case.
HY_Code *HY_MethodInfo::addCode0()
{
    HY_CHECK_INTERNAL(!hasCode(), "!hasCode()", HY_MEMBER_SOURCE);
    HY_Code *c = static_cast<HY_Code *>(codePool->getObject());
    try {
        c->reinitialize(getConstantPool(), this);
        attributes.prepend(c);
    } catch (...) {
        codePool->putObject(c);
        throw;
    }
    // Stored last: if the steps above throw, the Code is back in its pool and the method still
    // counts as having none.
    code = c;
    return c;
}

bool HY_MethodInfo::readSpecial(ByteCodeIStream &bcs)
{
    if (!HY_Code::nextIs(bcs, pool))
        return false;
    // Reached only when the next attribute is named Code; a second one in the same method fails in
    // addCode0().
    readAttribute(bcs, *addCode0());
    return true;
}

// An added Code attribute becomes the method's code, as it would when the class
// is read again; a method has one at most.
HY_MemberAttribute *HY_MethodInfo::addSpecial(uint16_t name)
{
    // Any other name returns null, and addNamedAttribute() then takes an ordinary attribute.
    if (!isNamed(name, HY_Code::ATTRIBUTE_NAME))
        return nullptr;
    return addCode0();
}

HY_ExceptionTable *HY_MethodInfo::getExceptionTable()
{
    return guarded([&]() -> HY_ExceptionTable * {
        // A method without code, such as an abstract or native one, gives null here, while the
        // stack and locals accessors below fail.
        return code != nullptr ? code->getExceptionTable() : nullptr;
    });
}

bool HY_MethodInfo::hasExceptionTable()
{
    return guarded([&] { return code != nullptr && code->hasExceptionTable(); });
}

HY_LineNumberTable *HY_MethodInfo::getLineNumberTable()
{
    return guarded([&]() -> HY_LineNumberTable * {
        return code != nullptr ? code->getLineNumberTable() : nullptr;
    });
}

bool HY_MethodInfo::hasLineNumberTable()
{
    return guarded([&] { return code != nullptr && code->hasLineNumberTable(); });
}

uint16_t HY_MethodInfo::getMaxStack() const
{
    return guarded([&]() -> uint16_t {
        // There is no neutral value to return without code, so callers must test hasCode() first.
        HY_CHECK_INTERNAL(hasCode(), "hasCode()", HY_MEMBER_SOURCE);
        return code->getMaxStack();
    });
}

uint16_t HY_MethodInfo::getMaxLocals() const
{
    return guarded([&]() -> uint16_t {
        HY_CHECK_INTERNAL(hasCode(), "hasCode()", HY_MEMBER_SOURCE);
        return code->getMaxLocals();
    });
}

void HY_MethodInfo::setMaxStack(uint16_t v)
{
    guarded([&] {
        HY_CHECK_INTERNAL(hasCode(), "hasCode()", HY_MEMBER_SOURCE);
        code->setMaxStack(v);
    });
}

void HY_MethodInfo::setMaxLocals(uint16_t v)
{
    guarded([&] {
        HY_CHECK_INTERNAL(hasCode(), "hasCode()", HY_MEMBER_SOURCE);
        code->setMaxLocals(v);
    });
}

// The member's descriptor against a constant, over the member's descriptor's
// own length.
bool HY_MethodInfo::hasDescriptor(const HY_Signature &s) const
{
    HY_Signature own = getSignature();
    return strncmp(getConstantPool()->existing(signatureIndex).getUtf8(), s.getUtf8(),
                   own.getLength()) == 0;
}

bool HY_MethodInfo::isClassInitMethod() const
{
    return guarded([&] {
        return strcmp(getName(), CLINIT_METHOD_NAME) == 0 && hasDescriptor(CLINIT_METHOD_SIGNATURE);
    });
}

bool HY_MethodInfo::isConstructor() const
{
    return guarded(
        [&] { return strcmp(getName(), INIT_METHOD_NAME) == 0 && (accessFlags & 0x0538) == 0; });
}

bool HY_MethodInfo::isMainMethod() const
{
    return guarded([&] {
        // The name is compared first, so for most methods the descriptor is never fetched.
        return strcmp(getName(), MAIN_METHOD_NAME) == 0 &&
               (accessFlags & HY_AccessFlags::ACC_STATIC) != 0 &&
               hasDescriptor(MAIN_METHOD_SIGNATURE);
    });
}

bool HY_MethodInfo::isFinalizeMethod() const
{
    return guarded([&] {
        // All three must hold; a finalize method declared public gives false.
        return strcmp(getName(), FINALIZE_METHOD_NAME) == 0 &&
               (accessFlags & HY_AccessFlags::ACC_PROTECTED) != 0 &&
               hasDescriptor(FINALIZE_METHOD_SIGNATURE);
    });
}

bool HY_MethodInfo::isSynthetic() const
{
    // Goes by the presence of the attribute and does not look at the access flags.
    return guarded([&] { return findAttribute(SYNTHETIC_ATTRIBUTE_NAME) != nullptr; });
}

// ---- the method's code

HY_Code *HY_MethodInfo::requireCode() const
{
    // Used by the calls that make no sense without a body. The queries just below accept a missing
    // Code and answer with a default.
    HY_CHECK_INTERNAL(hasCode(), "hasCode()", HY_MEMBER_SOURCE);
    return code;
}

int32_t HY_MethodInfo::getRemainingCapacity()
{
    // Without code there is nothing to insert into, so the capacity is 0.
    return guarded([&] { return code != nullptr ? code->getRemainingCapacity() : 0; });
}

void HY_MethodInfo::setInitialOffset(uint32_t offset)
{
    guarded([&] {
        if (code != nullptr)
            code->setInitialOffset(offset);
    });
}

bool HY_MethodInfo::checkOffsets()
{
    // A method without code has no offsets that could be wrong, so it passes.
    return guarded([&] { return code == nullptr || code->checkOffsets(); });
}

HY_LinkList::Enumeration *HY_MethodInfo::getInstructions()
{
    return guarded([&] { return requireCode()->getInstructions(); });
}

HY_LinkList::Enumeration *HY_MethodInfo::getInstructionsByLine()
{
    return guarded([&] { return requireCode()->getInstructionsByLine(); });
}

HY_LinkList::Enumeration *HY_MethodInfo::getInstructionsByType(HY_InstructionType t)
{
    return guarded([&] { return requireCode()->getInstructionsByType(t); });
}

HY_LinkList::Enumeration *HY_MethodInfo::getBasicBlocks()
{
    return guarded([&] { return requireCode()->getBasicBlocks(); });
}

// A new code, named and first among the attributes; its body is set next.
HY_Code *HY_MethodInfo::newCode()
{
    // addCode0() refuses a method that already has code, so the addCode() overloads test for that
    // first. Each of them sets the instructions right after this call.
    HY_Code *c = addCode0();
    c->setName0(HY_Code::ATTRIBUTE_NAME);
    getClass()->setModified();
    return c;
}

HY_Code *HY_MethodInfo::addCode()
{
    return guarded([&]() -> HY_Code * {
        // Existing code is returned unchanged, so a caller cannot tell from the result whether it
        // was just created.
        if (code != nullptr)
            return code;
        OpcodeType ret;
        // Picks the return instruction that fits the descriptor: "(I)J" gives opc_lreturn, and
        // void takes the default.
        switch (getSignature().getReturnType().getDescriptor()) {
        case 'B':
        case 'C':
        case 'I':
        case 'S':
        case 'Z': ret = opc_ireturn; break;
        case 'J': ret = opc_lreturn; break;
        case 'F': ret = opc_freturn; break;
        case 'D': ret = opc_dreturn; break;
        case 'L':
        case '[': ret = opc_areturn; break;
        default: ret = opc_return; break;
        }
        // The descriptor is decoded and the instruction built before newCode(), so a bad
        // descriptor fails without leaving an empty Code on the method.
        HY_Instruction body(ret);
        HY_Code *c = newCode();
        c->setInitialInstructions(body);
        return c;
    });
}

HY_Code *HY_MethodInfo::addCode(const HY_Instruction &instruction)
{
    return guarded([&]() -> HY_Code * {
        // If the method already has code, the instruction passed in is not used.
        if (code != nullptr)
            return code;
        HY_Code *c = newCode();
        c->setInitialInstructions(instruction);
        return c;
    });
}

HY_Code *HY_MethodInfo::addCode(const HY_LinkList &instructions)
{
    return guarded([&]() -> HY_Code * {
        // As above, the list is ignored when code exists.
        if (code != nullptr)
            return code;
        HY_Code *c = newCode();
        c->setInitialInstructions(instructions);
        return c;
    });
}

void HY_MethodInfo::addBefore(const char *className, const char *methodName,
                              HY_Signature *signature, ...)
{
    va_list args;
    // The list is started outside the lambda because va_start works only in the variadic function
    // itself. The values must match the types in signature, since C++ passes no type information
    // with them.
    va_start(args, signature);
    guarded([&] { requireCode()->addBefore(className, methodName, signature, args); });
    va_end(args);
}

void HY_MethodInfo::addAfter(const char *className, const char *methodName, HY_Signature *signature,
                             ...)
{
    va_list args;
    va_start(args, signature);
    // The lambda uses args by reference; va_list may be an array type, which cannot be copied by
    // assignment. It must not be used after va_end.
    guarded([&] { requireCode()->addAfter(className, methodName, signature, args); });
    va_end(args);
}
