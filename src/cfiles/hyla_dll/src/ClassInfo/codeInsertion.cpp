// Code insertion: copies of new instructions hung off the before- and
// after-lists of the instructions where they belong, at the instruction, block
// and method level; static calls built from a descriptor and argument values;
// the body of a new code; and what a client needs to stay within the limit.

#include <string.h>

#include "basicBlock.h"
#include "classInfo.h"
#include "code.h"
#include "instructionBranch.h"
#include "objectPool.h"
#include "listWalk.h"
#include "recovery.h"

// Copies the caller's instructions into objects the code owns, then links the copies to a parsed
// instruction's before- or after-list; the old bytes stay as they are until the code is written.
// Block and method calls reduce to the instruction-level ones, which pick the real insertion point
// and have the code make the copies. Making a copy also marks the change table stale and adds to
// the inserted length, from which the remaining capacity is worked out. Copies have no pc until
// the next change table is built.
#define HY_INSERT_SOURCE "ClassInfo\\codeInsertion"

using hyla::guarded;

const char *const HY_Code::JAVA_LANG_STRING = "java/lang/String";
// Zero bytes for up to 3 bytes of switch padding, and for the two-byte body of an empty
// StackMapTable.
const char HY_Code::PADDING_CHARS[4] = {0, 0, 0, 0};

// ---- copies owned by the code

void HY_Code::markInserted()
{
    // The three flags work together: the first makes the writer rebuild the attribute, the second
    // sends it through the change table, and the third makes the next user of that table build it
    // anew.
    codeFlags |= CODE_MODIFIED | CHANGED_CODE | CHANGE_TABLE_STALE;
}

namespace {

// What may be copied into a code: a valid instruction whose bytes fit a content
// chunk (a switch does not).
void checkInsertable(const HY_Instruction &source)
{
    HY_CHECK_ASSERT(source.getType() != IT_INVALID, "getType() != IT_INVALID", HY_INSERT_SOURCE);
    HY_CHECK_ASSERT(source.getType() == IT_SWITCH ||
                        source.getBufferLength() == 1 + source.getTotalOperandLength(),
                    "getType() == IT_SWITCH || buflen == 1 + getTotalOperandLength()",
                    HY_INSERT_SOURCE);
    HY_CHECK_ASSERT(source.getBufferLength() == 1 + source.getTotalOperandLength(),
                    "other.buflen == other.getTotalOperandLength() + 1", HY_INSERT_SOURCE);
}

} // namespace

// Sets no flags, so a caller has to run markInserted() before it or the new code would be missed
// by the layout. The copy belongs to the code through one of two lists; hanging it on a before- or
// after-list is the caller's part.
HY_Instruction *HY_Code::addInstruction0(const HY_Instruction &source)
{
    return guarded([&]() -> HY_Instruction * {
        checkInsertable(source);
        HY_Instruction *copy;
        if (source.isBranch()) {
            // Branches need the larger object, and a list of their own: checkOffsets() and
            // adjustOffsets() walk insertedBranches to fit their offsets to the new layout.
            HY_InstructionBranch *b =
                static_cast<HY_InstructionBranch *>(instrBranchPool->getObject());
            try {
                b->assign(source);
                insertedBranches.append(b);
            } catch (...) {
                // Until the append succeeds no list owns the object, so a failure hands it back to
                // its pool here.
                instrBranchPool->putObject(b);
                throw;
            }
            copy = b;
        } else {
            HY_Instruction *i = static_cast<HY_Instruction *>(instrPool->getObject());
            try {
                *i = source;
                insertedInstructions.append(i);
            } catch (...) {
                instrPool->putObject(i);
                throw;
            }
            copy = i;
        }
        // Inserted code is free-standing, whatever it was copied from: it has no
        // old pc, and the layout gives it a new one.
        copy->attr = nullptr;
        copy->pool = pool;
        // NO_PC marks a copy that no layout has placed yet; checkOffsets() skips inserted branches
        // in that state until the next table gives them a pc.
        copy->pc = HY_Instruction::NO_PC;
        insertedLength += uint32_t(copy->buflen);
        return copy;
    });
}

HY_Instruction *HY_Code::addInstruction(const HY_Instruction &source)
{
    return guarded([&] {
        // Checked before the flags change, so a refused instruction does not turn an untouched
        // code into a modified one.
        checkInsertable(source);
        markInserted();
        return addInstruction0(source);
    });
}

HY_LinkList &HY_Code::addInstruction(const HY_LinkList &list, HY_LinkList &out)
{
    // Two passes: the first checks the whole list, so an unsuitable instruction in the middle is
    // refused before any copy is made. An empty list leaves the flags alone and adds nothing to
    // out.
    return guarded([&]() -> HY_LinkList & {
        for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
             n = n == list.getTailNode() ? nullptr : n->getNextNode())
            checkInsertable(*static_cast<const HY_Instruction *>(n->getContent()));
        if (!list.isEmpty())
            markInserted();
        for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
             n = n == list.getTailNode() ? nullptr : n->getNextNode())
            out.append(addInstruction0(*static_cast<const HY_Instruction *>(n->getContent())));
        return out;
    });
}

// ---- static calls

namespace {

// A push of an int constant: bipush, sipush, or ldc or ldc_w of the pool entry.
void pushConstant(HY_Instruction &scratch, int32_t v, HY_ConstantPool *pool, bool text,
                  const char *string)
{
    // The shortest form that holds the value wins: 127 takes a two-byte bipush, 128 a three-byte
    // sipush, and 32768 needs a pool entry. Text goes straight to the pool.
    if (!text && v >= -128 && v <= 127) {
        scratch.setOpcode(opc_bipush);
        scratch.setSignedOperand(1, v);
        return;
    }
    if (!text && v >= -32768 && v <= 32767) {
        scratch.setOpcode(opc_sipush);
        scratch.setSignedOperand(1, v);
        return;
    }
    uint16_t index = text ? pool->getConstantString(string) : pool->getConstantInteger(v);
    // ldc has a one-byte index, so entry 255 still fits and entry 256 needs ldc_w.
    if (index <= 255) {
        scratch.setOpcode(opc_ldc);
    } else {
        scratch.setOpcode(opc_ldc_w);
    }
    scratch.setUnsignedOperand(1, index);
}

} // namespace

void HY_Code::generateParameterPassingInstructions(HY_LinkList &list, const HY_Signature &signature,
                                                   va_list &args)
{
    guarded([&] {
        HY_CHECK_ASSERT(signature.isMethod(), "signature.isMethod()", HY_INSERT_SOURCE);
        unsigned long n = signature.getNumArguments();
        // Arguments are pushed from first to last, the order in which the JVM expects them on the
        // stack. args is a reference, so the reading position moves on for the caller too.
        for (unsigned long k = 1; k <= n; ++k) {
            HY_Signature arg = signature.getArgument(k);
            HY_Instruction scratch(opc_nop);
            switch (arg.getDescriptor()) {
            case 'B':
            case 'I':
            // Byte and short arguments arrive as int, because C++ promotes them when they pass
            // through an ellipsis.
            case 'S': pushConstant(scratch, va_arg(args, int), pool, false, nullptr); break;
            case 'L':
                if (!arg.isReferenceOf(JAVA_LANG_STRING))
                    return; // no push for this parameter or any after it
                pushConstant(scratch, 0, pool, true, va_arg(args, const char *));
                break;
            default: HY_InternalError("false", HY_INSERT_SOURCE, __LINE__);
            }
            list.append(addInstruction(scratch));
        }
    });
}

void HY_Code::generateMethodCallingInstructions(HY_LinkList &list, uint16_t index, va_list &args)
{
    guarded([&] {
        HY_Signature signature = pool->existing(index).getSignature();
        generateParameterPassingInstructions(list, signature, args);
        // Needed in its own right: a method without parameters pushes nothing, so no
        // addInstruction() call would have set the flags, and addInstruction0() does not.
        markInserted();
        HY_Instruction call(opc_invokestatic);
        call.setUnsignedOperand(1, index);
        list.append(addInstruction0(call));
    });
}

// ---- the instruction level

HY_Code *HY_Instruction::requireCode() const
{
    HY_CHECK_INTERNAL(attr != nullptr, "attr != NULL", HY_INSERT_SOURCE);
    attr->getMember()->getClass();
    return attr;
}

// Keeps a wide prefix and the instruction it widens together, since code between them would be
// taken as the widened instruction. With the prefix at pc 10 and its instruction at 11, inserting
// before 11 goes to 10, and inserting after 10 goes to 11. Other cases, and a partner that is not
// found, give the instruction itself.
HY_Instruction *HY_Instruction::insertionPoint(bool before)
{
    HY_Code *code = requireCode();
    bool widened = before && operandWidth > 1;
    bool prefix = !before && getOpcode() == opc_wide;
    if (!widened && !prefix)
        return this;
    // The prefix is the byte before the instruction it widens; a parsed one has
    // the other in its code.
    uint32_t other = widened ? pc - 1 : pc + 1;
    HY_Instruction *found = nullptr;
    const HY_LinkList &opc = code->opc;
    for (HY_LinkList::Node *n = opc.getHeadLinkNode(); n != nullptr && found == nullptr;
         n = n == opc.getTailNode() ? nullptr : n->getNextNode())
        if (static_cast<HY_Instruction *>(n->getContent())->pc == other)
            found = static_cast<HY_Instruction *>(n->getContent());
    return found != nullptr ? found : this;
}

void HY_Instruction::insertCopies(const HY_LinkList &instructions, bool before)
{
    HY_Instruction *target = insertionPoint(before);
    // The copies are gathered in a list of their own, so an error while copying leaves the
    // target's lists as they were.
    HY_LinkList copies;
    requireCode()->addInstruction(instructions, copies);
    if (before)
        target->beforeList.moveAppend(copies);
    else
        target->afterList.movePrepend(copies);
    setModified0();
}

// Appending keeps the order of the calls: adding A and then B before x runs A, B, x.
void HY_Instruction::addBefore(const HY_Instruction &instruction)
{
    guarded([&] {
        HY_Instruction *target = insertionPoint(true);
        target->beforeList.append(requireCode()->addInstruction(instruction));
        setModified0();
    });
}

// Prepending puts the newest code closest to the instruction: adding A and then B after x runs x,
// B, A. Code placed at the end of the after-list, such as the catch-all handler, therefore stays
// last.
void HY_Instruction::addAfter(const HY_Instruction &instruction)
{
    guarded([&] {
        HY_Instruction *target = insertionPoint(false);
        target->afterList.prepend(requireCode()->addInstruction(instruction));
        setModified0();
    });
}

void HY_Instruction::addBefore(const HY_LinkList &instructions)
{
    guarded([&] { insertCopies(instructions, true); });
}

void HY_Instruction::addAfter(const HY_LinkList &instructions)
{
    guarded([&] { insertCopies(instructions, false); });
}

// The static call, built once in the code, goes to the end of the before-list or
// to the front of the after-list.
void HY_Instruction::insertCall(const char *className, const char *methodName,
                                HY_Signature *signature, va_list &args, bool before)
{
    HY_Instruction *target = insertionPoint(before);
    HY_Code *code = requireCode();
    uint16_t index = code->pool->getConstantMethodref(className, methodName, signature);
    // The pushes and the call are built as one list and moved together. Prepending them one at a
    // time to the after-list would turn their order round and put the call ahead of its arguments.
    HY_LinkList call;
    code->generateMethodCallingInstructions(call, index, args);
    if (before)
        target->beforeList.moveAppend(call);
    else
        target->afterList.movePrepend(call);
    setModified0();
}

void HY_Instruction::addBefore(const char *className, const char *methodName,
                               HY_Signature *signature, va_list &args)
{
    guarded([&] { insertCall(className, methodName, signature, args, true); });
}

void HY_Instruction::addAfter(const char *className, const char *methodName,
                              HY_Signature *signature, va_list &args)
{
    guarded([&] { insertCall(className, methodName, signature, args, false); });
}

void HY_Instruction::addBefore(const char *className, const char *methodName,
                               HY_Signature *signature, ...)
{
    va_list args;
    va_start(args, signature);
    addBefore(className, methodName, signature, args);
    va_end(args);
}

void HY_Instruction::addAfter(const char *className, const char *methodName,
                              HY_Signature *signature, ...)
{
    va_list args;
    va_start(args, signature);
    addAfter(className, methodName, signature, args);
    va_end(args);
}

// ---- the block level

void HY_BasicBlock::addBefore(const HY_Instruction &instruction)
{
    guarded([&] { getFirstInstruction()->addBefore(instruction); });
}

void HY_BasicBlock::addBefore(const HY_LinkList &instructions)
{
    guarded([&] { getFirstInstruction()->addBefore(instructions); });
}

// The code goes before the block's last instruction, not behind it: after a goto or a return it
// would not be reached from this block. When the last instruction simply falls through, the
// insertion still runs before it.
void HY_BasicBlock::addAfter(const HY_Instruction &instruction)
{
    guarded([&] { getLastInstruction()->addBefore(instruction); });
}

void HY_BasicBlock::addAfter(const HY_LinkList &instructions)
{
    guarded([&] { getLastInstruction()->addBefore(instructions); });
}

void HY_BasicBlock::addBefore(const char *className, const char *methodName,
                              HY_Signature *signature, ...)
{
    va_list args;
    va_start(args, signature);
    guarded([&] { getFirstInstruction()->addBefore(className, methodName, signature, args); });
    va_end(args);
}

void HY_BasicBlock::addAfter(const char *className, const char *methodName, HY_Signature *signature,
                             ...)
{
    va_list args;
    va_start(args, signature);
    guarded([&] { getLastInstruction()->addBefore(className, methodName, signature, args); });
    va_end(args);
}

// ---- the method level

namespace {

// Calls f with each instruction of a list of instructions.
template <class F>
void eachInstruction(const HY_LinkList &l, F f)
{
    hyla::eachNode(l, [&](void *p) { f(static_cast<HY_Instruction *>(p)); });
}

} // namespace

HY_Instruction *HY_Code::firstInstruction()
{
    requireCode();
    HY_CHECK_ASSERT(!opc.isEmpty(), "!opc.isEmpty()", HY_INSERT_SOURCE);
    return static_cast<HY_Instruction *>(opc.getHead());
}

// firstInstruction() is called for its checks alone; its result is dropped. The list may be empty,
// for instance in a method that loops forever or ends in a throw.
HY_LinkList &HY_Code::returnInstructions()
{
    firstInstruction();
    return opcByType[IT_RETURN];
}

// Whether a loop back to old pc 0 runs this code again depends on the initial offset. With 5 bytes
// inserted here, offset 0 repeats them on such a jump, while offset 5 skips them.
void HY_Code::addBefore(const HY_Instruction &instruction)
{
    guarded([&] { firstInstruction()->addBefore(instruction); });
}

void HY_Code::addBefore(const HY_LinkList &instructions)
{
    guarded([&] { firstInstruction()->addBefore(instructions); });
}

void HY_Code::addBefore(const char *className, const char *methodName, HY_Signature *signature,
                        va_list &args)
{
    guarded([&] { firstInstruction()->addBefore(className, methodName, signature, args); });
}

void HY_Code::addBefore(const char *className, const char *methodName, HY_Signature *signature, ...)
{
    va_list args;
    va_start(args, signature);
    addBefore(className, methodName, signature, args);
    va_end(args);
}

// Inserts a separate copy before each return instruction. A method left by an exception does not
// run this code, and a method without a return gets no copy.
void HY_Code::addAfter(const HY_Instruction &instruction)
{
    guarded([&] {
        eachInstruction(returnInstructions(),
                        [&](HY_Instruction *r) { r->addBefore(instruction); });
    });
}

void HY_Code::addAfter(const HY_LinkList &instructions)
{
    guarded([&] {
        eachInstruction(returnInstructions(),
                        [&](HY_Instruction *r) { r->addBefore(instructions); });
    });
}

// The call is made once into a template, copied into the code, and copied
// again before each return; the template's copies stay counted as inserted.
void HY_Code::addAfter(const char *className, const char *methodName, HY_Signature *signature,
                       va_list &args)
{
    guarded([&] {
        HY_LinkList &returns = returnInstructions();
        uint16_t index = pool->getConstantMethodref(className, methodName, signature);
        HY_LinkList call;
        // The arguments are read once here, because a va_list cannot be read a second time for the
        // next return.
        generateMethodCallingInstructions(call, index, args);
        // The template itself is not hung on an instruction, so it takes no place in the layout. A
        // 6-byte call with two returns adds 18 to the inserted length while 12 bytes are written,
        // which makes getRemainingCapacity() err on the low side.
        eachInstruction(returns, [&](HY_Instruction *r) { r->addBefore(call); });
    });
}

void HY_Code::addAfter(const char *className, const char *methodName, HY_Signature *signature, ...)
{
    va_list args;
    va_start(args, signature);
    addAfter(className, methodName, signature, args);
    va_end(args);
}

// ---- the catch-all handler

void HY_Code::addCatchAll(const HY_LinkList &handler)
{
    guarded([&] {
        firstInstruction();
        HY_Instruction *last = static_cast<HY_Instruction *>(opc.getTail());
        HY_CHECK_ASSERT(catchAll == nullptr, "one catch-all handler", HY_INSERT_SOURCE);
        HY_CHECK_ASSERT(!handler.isEmpty(), "!handler.isEmpty()", HY_INSERT_SOURCE);
        // The handler's range starts at the method's entry, which in a constructor would take in
        // the code before the call to super(), where this is not yet initialized.
        HY_CHECK_ASSERT(strcmp(getMember()->getName(), HY_MethodInfo::INIT_METHOD_NAME) != 0,
                        "a catch-all handler outside a constructor", HY_INSERT_SOURCE);
        // What the handler's entry and frame name is in the pool before the class
        // counts its length.
        throwableClass = pool->getConstantClass("java/lang/Throwable");
        // Class files from major version 50 on carry stack map frames. A code without the table
        // gets an empty one, whose two zero bytes are an entry count of 0.
        if (getClass()->getMajorVersion() >= 50 && getStackMapTable() == nullptr) {
            HY_CodeAttribute *frames = static_cast<HY_CodeAttribute *>(codeAttrPool->getObject());
            try {
                frames->reinitialize(pool, this);
                frames->setName0("StackMapTable");
                frames->setAttributeLength0(2);
                frames->data = getClass()->bufferString(2, PADDING_CHARS);
                codeAttributes.append(frames);
            } catch (...) {
                codeAttrPool->putObject(frames);
                throw;
            }
        }
        HY_LinkList copies;
        addInstruction(handler, copies);
        // The head is kept before the list is emptied by the move. The writer uses its pc both as
        // the handler's address and as the end of the covered range, so the handler does not cover
        // itself.
        catchAll = static_cast<HY_Instruction *>(copies.getHead());
        // Appended behind whatever already follows the last instruction, so that code stays inside
        // the covered range. Later after-code is prepended and stays in front of the handler as
        // well.
        last->afterList.moveAppend(copies);
        last->setModified0();
    });
}

// ---- new code and layout settings

void HY_Code::setInitialInstructions(const HY_Instruction &instruction)
{
    guarded([&] {
        HY_LinkList one;
        // The cast is only for the list's element type; the list overload reads the instruction
        // and copies its bytes.
        one.append(const_cast<HY_Instruction *>(&instruction));
        setInitialInstructions(one);
    });
}

void HY_Code::setInitialInstructions(const HY_LinkList &instructions)
{
    guarded([&] {
        uint32_t length = 0;
        for (HY_LinkList::Node *n = instructions.getHeadLinkNode(); n != nullptr;
             n = n == instructions.getTailNode() ? nullptr : n->getNextNode())
            length += static_cast<const HY_Instruction *>(n->getContent())->getWriteLength();
        // Checked before anything is released, so code that is too long leaves the present code in
        // place.
        HY_CHECK_ASSERT(length <= MAX_CODE_LENGTH, "code_length <= 65535", HY_INSERT_SOURCE);
        releaseInstructions();
        // The layout must go together with the old instructions it points to. It also has to be
        // null once the change flags are cleared, because write() asserts that for unchanged code.
        releaseLayout();
        codeFlags |= PARSED;
        codeFlags &= ~(PARSED_CODE | PARSED_BASIC_BLOCK | CODE_MODIFIED | CHANGED_CODE |
                       CHANGE_TABLE_STALE | CODE_BROKEN);
        insertedLength = 0;
        // max_stack, max_locals, code_length, the code, no handlers, no attributes.
        char *body = getClass()->bufferString(length + 12);
        memset(body, 0, 4);
        // Class files are big-endian: a length of 300 is stored as 0, 0, 1, 44.
        body[4] = char(length >> 24);
        body[5] = char(length >> 16);
        body[6] = char(length >> 8);
        body[7] = char(length);
        char *p = body + CODE_OFFSET;
        for (HY_LinkList::Node *n = instructions.getHeadLinkNode(); n != nullptr;
             n = n == instructions.getTailNode() ? nullptr : n->getNextNode()) {
            const HY_Instruction *i = static_cast<const HY_Instruction *>(n->getContent());
            memcpy(p, i->getBuffer(), size_t(i->getBufferLength()));
            p += i->getBufferLength();
        }
        // Zero handlers and zero attributes.
        memset(p, 0, 4);
        data = body;
        attributeLength = length + 12;
    });
}

// The offset counts in pcs of the new layout. The change table holds its own copy, so a new value
// makes it stale, while setting the same value again costs no rebuild.
void HY_Code::setInitialOffset(uint32_t offset)
{
    guarded([&] {
        if (offset != initialOffset)
            codeFlags |= CHANGE_TABLE_STALE;
        initialOffset = offset;
    });
}

int32_t HY_Code::getRemainingCapacity()
{
    return guarded([&] {
        requireCode();
        // Three bytes are held back for each switch, the most its padding can grow. A length of
        // 1000 with 2 switches and 40 inserted bytes leaves 65535 - 1000 - 6 - 40 = 64489. The sum
        // is signed, so a code already over the limit gives a negative number.
        return int32_t(MAX_CODE_LENGTH) - int32_t(getCodeLength()) -
               3 * int32_t(opcByType[IT_SWITCH].getSize()) - int32_t(insertedLength);
    });
}

// ---- counting what a client plans to insert

HY_CodeSegmentLength &HY_CodeSegmentLength::add(HY_Instruction &instruction)
{
    return guarded([&]() -> HY_CodeSegmentLength & {
        if (instruction.isSwitch()) {
            HY_CHECK_ASSERT(instruction.getType() != IT_INVALID, "getType() != IT_INVALID",
                            HY_INSERT_SOURCE);
            length += uint32_t(instruction.getBufferLength());
        } else {
            length += instruction.getWriteLength();
        }
        return *this;
    });
}

HY_CodeSegmentLength &HY_CodeSegmentLength::add(HY_LinkList &instructions)
{
    return guarded([&]() -> HY_CodeSegmentLength & {
        eachInstruction(instructions, [&](HY_Instruction *i) { add(*i); });
        return *this;
    });
}

// Counts what generateMethodCallingInstructions() would insert, without touching a code or its
// pool. The 3 bytes to start with are the invokestatic. An int of 5 and a String add 2 and 3,
// which gives 8.
HY_CodeSegmentLength &HY_CodeSegmentLength::addMethodCall(HY_Signature *signature, ...)
{
    va_list args;
    va_start(args, signature);
    guarded([&] {
        HY_CHECK_ASSERT(signature->isMethod(), "signature->isMethod()", HY_INSERT_SOURCE);
        length += 3;
        unsigned long n = signature->getNumArguments();
        for (unsigned long k = 1; k <= n; ++k) {
            HY_Signature arg = signature->getArgument(k);
            switch (arg.getDescriptor()) {
            case 'B':
            case 'I':
            case 'S': {
                int v = va_arg(args, int);
                // Beyond bipush the count is 3, enough for sipush and ldc_w. The pool index is not
                // known here, so a constant that ends up in a two-byte ldc is counted one byte too
                // high.
                length += (v >= -128 && v <= 127) ? 2 : 3;
                break;
            }
            case 'L':
                if (!arg.isReferenceOf(HY_Code::JAVA_LANG_STRING))
                    return;
                (void)va_arg(args, const char *);
                length += 3;
                break;
            default: HY_AssertFailed("false", HY_INSERT_SOURCE, __LINE__);
            }
        }
    });
    va_end(args);
    return *this;
}
