// JVM validation against the catalogue.

#include "validator.h"

#include <regex.h>
#include <string.h>

#include <map>
#include <string>

#include "environment.h"
#include "jvmargadjuster.h"
#include "jvminfo.h"
#include "jvmtest.h"
#include "launcher.h"
#include "launcherexceptions.h"
#include "launcherio.h"
#include "launcherlog.h"
#include "launchermessages.h"
#include "launcherstate.h"
#include "ovexception.h"
#include "ovlog.h"
#include "userinput.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "xmlnode.h"

namespace {

// Hands a printf-style call on to the launcher log as a va_list. Since this is a real function,
// its arguments are evaluated even when nothing ends up being logged. The ++number inside a VLOG
// call in applyDescriptor depends on that: the count moves with logging off too.
void logIf(const char *category, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(launcherLog(), category, level, format, args);
    va_end(args);
}

#define VLOG(...) logIf("validator", 1, __VA_ARGS__)
#define LLOG(...) logIf("launcher", 1, __VA_ARGS__)

// For values that get compared or appended: an absent attribute then acts like an empty one, and
// strcmp never sees a null pointer.
const char *orEmpty(const char *text)
{
    return text != nullptr ? text : "";
}

// For log text only, because passing null for %s is undefined. Comparisons use orEmpty or the raw
// pointer, so that "(null)" is never taken for a real value.
const char *orNull(const char *text)
{
    return text != nullptr ? text : "(null)";
}

// Tag names are compared exactly and case matters, unlike the property patterns. A null node is
// simply not a match.
bool named(const XmlNode *node, const char *name)
{
    return node != nullptr && strcmp(node->getName().c_str(), name) == 0;
}

// The children of element named name, in document order.
template <typename Visit>
void eachChild(const XmlNode &element, const char *name, Visit visit)
{
    // Direct children only. A return inside visit acts as a continue and cannot stop the walk, so
    // loops that must end at the first hit are written out by hand. The next pointer is read after
    // visit has run, so visit must not delete its node.
    for (XmlNode *child = element.getFirstChild(); child != nullptr; child = child->getNext())
        if (named(child, name))
            visit(*child);
}

// The pattern needs exactly one integer conversion, which takes the pass number.
OVString format(const char *pattern, int n)
{
    OVString text;
    text.format(pattern, n);
    return text;
}

} // namespace

// Pass 0 probes the java as given. While the matched descriptor asks for a retest, the java is run
// again with adjusted arguments and matched under the next pass number. The loop ends because
// applyDescriptor keeps the retest status only while the descriptor has a jvm.retry child at index
// pass.
Validator::Validator(const char *javaPath, bool propertiesProbe, int functionCode, UserInput &input,
                     JvmInfo &catalogue, const char *orvaneDirectory)
    : functionCode(functionCode), input(input), orvaneDirectory(orvaneDirectory),
      javaPath(javaPath), catalogue(catalogue), root(catalogue.getRoot()), result(nullptr),
      status(VALIDATOR_UNSUPPORTED), returnCode(VALIDATOR_RETURN_ERROR), matched(nullptr)
{
    try {
        runFirstProbe(propertiesProbe);
        match(0);
        for (int pass = 1; status == VALIDATOR_RETEST; pass++) {
            delete result;
            // Cleared before anything below can throw, or the outer handler would delete the same
            // result a second time.
            result = nullptr;
            // Each pass starts again from the user's own arguments and runs them through all
            // adjusters gathered so far, so the changes of an earlier pass are neither lost nor
            // applied twice.
            OVList *adjusted = adjustArguments(input.getJvmArguments());
            try {
                AgentJvmTest test(javaPath, *adjusted, functionCode, orvaneDirectory, catalogue);
                // The list is released once the test is built and before it runs, so run() must
                // not depend on it.
                freeArgumentList(adjusted);
                // Keeps the handler below from freeing the same list again when run() throws.
                adjusted = nullptr;
                result = test.run();
            } catch (...) {
                freeArgumentList(adjusted);
                LLOG("launcher: Problems: failed to run JvmTest for supportable JVM.\n");
                throw;
            }
            match(pass);
        }
    } catch (...) {
        // A constructor that throws never gets its destructor called, so the probe result and the
        // adjusters have to be released here.
        delete result;
        result = nullptr;
        for (int i = 0; i < adjusters.size(); i++)
            delete static_cast<JvmArgAdjuster *>(adjusters.get(i));
        adjusters.clear();
        throw;
    }
}

Validator::~Validator()
{
    // The result of the last probe and the adjusters of all passes belong to the validator. The
    // list holds untyped pointers, so each entry is cast back before it is deleted.
    delete result;
    for (int i = 0; i < adjusters.size(); i++)
        delete static_cast<JvmArgAdjuster *>(adjusters.get(i));
}

// Chooses the test for pass 0. A properties probe takes precedence over the function code; without
// one, FUNCTION_NONE gets the simple test and any other code the agent test with the user's
// unadjusted arguments.
void Validator::runFirstProbe(bool propertiesProbe)
{
    JvmTest *test = nullptr;
    try {
        if (propertiesProbe)
            test = new PropertiesJvmTest(javaPath.c_str());
        else if (functionCode == FUNCTION_NONE)
            test = new SimpleJvmTest(javaPath.c_str(), orvaneDirectory.c_str());
        else
            test = new AgentJvmTest(javaPath.c_str(), input.getJvmArguments(), functionCode,
                                    orvaneDirectory.c_str(), catalogue);
        // The result outlives the test that made it: the test is deleted on both ways out, the
        // result stays until the next pass or the destructor.
        result = test->run();
    } catch (...) {
        LLOG("launcher: Problems: failed to run JvmTest.\n");
        // Still null if the constructor of the test was what threw, and deleting null does
        // nothing.
        delete test;
        throw;
    }
    delete test;
}

// Null means that no format applies, either because the descriptor has none or because no
// condition held. The pointer refers to the member string and is good only until that string
// changes or the validator goes away.
const char *Validator::getExecutableFormat() const
{
    return executableFormat.length() > 0 ? executableFormat.c_str() : nullptr;
}

// Gives null for a missing result or name as well as for an unknown property. patternMatches
// treats null as no match, so callers need no check of their own.
const char *Validator::probed(const char *name) const
{
    return result != nullptr && name != nullptr ? result->getProperty(name) : nullptr;
}

// Turns the current probe result into a status. It needs a non-null result, and for a java found
// in the catalogue it leaves the details to applyDescriptor.
void Validator::match(int pass)
{
    // Tested before the catalogue is consulted, as validateJvm hands such a java straight back to
    // its caller.
    if (result->isReplacementJava()) {
        status = VALIDATOR_REPLACEMENT;
        return;
    }
    // With no function requested the catalogue is not read. matched then stays null, so
    // suggestedOptions and complicatedArguments throw for such a validator.
    if (functionCode == FUNCTION_NONE) {
        status = VALIDATOR_SUPPORTED;
        return;
    }
    // The descriptors of one kind, in document order; the first that matches
    // is applied and recorded under its pass.
    auto scan = [&](const char *kind, const char *checking, const char *found,
                    const char *property) {
        for (XmlNode *node = root->getFirstChild(); node != nullptr; node = node->getNext()) {
            if (!named(node, kind))
                continue;
            const char *id = orNull(node->getAttribute("id"));
            VLOG(checking, id);
            // A successful call has also set matched to this node, which the later queries about
            // options and environment work from.
            if (propertiesMatch(*node)) {
                LLOG(found, id);
                // The id is kept under a name that ends in the pass. A java that is supportable at
                // first and known after one retest leaves orvane.ovlauncher.jvm.supportable.0 and
                // orvane.ovlauncher.jvm.1.
                input.setProperty(format(property, pass).c_str(), node->getAttribute("id"));
                applyDescriptor(*node, pass);
                return true;
            }
        }
        return false;
    };
    VLOG("validator: scanning unsupported VM list\n");
    VLOG("validator: scanning supportable VM list\n");
    // Supportable descriptors go first, so a java that fits both kinds is treated as supportable.
    // After a retest the changed properties have to stop matching here before a jvm.info entry can
    // be reached.
    if (scan("jvm.supportable", "validator: \tchecking %s\n",
             "launcher: JVM matched known supportable id '%s'\n",
             "orvane.ovlauncher.jvm.supportable.%d"))
        return;
    VLOG("validator: scanning supported VM list\n");
    if (scan("jvm.info", "validator:\tchecking %s\n", "launcher: JVM matched known id '%s'\n",
             "orvane.ovlauncher.jvm.%d"))
        return;
    LLOG("launcher: VM not located in jvminfo file -- please verify its contents.\n");
    status = VALIDATOR_UNSUPPORTED;
    launcherError(launcher_unknown_jvm, javaPath.c_str());
    // Leaves through the constructor, which cleans up and rethrows; validateJvm then carries on
    // with no validator.
    throw InternalLauncherError();
}

// Example: two java.vendor entries with patterns A.* and B.*, and one java.version entry. Vendor
// "B Inc" fails the first pattern and passes the second, so java.vendor counts as true, and the
// version alone decides the rest. A descriptor with no jvm.property children matches every java.
bool Validator::propertiesMatch(const XmlNode &descriptor)
{
    // Alternatives within a name, every name required.
    std::map<std::string, bool> outcomes;
    eachChild(descriptor, "jvm.property", [&](const XmlNode &property) {
        std::string name = orEmpty(property.getAttribute("name"));
        auto known = outcomes.find(name);
        // Once a name has matched, its remaining alternatives are skipped; otherwise a later
        // failing pattern would overwrite the true with false.
        if (known != outcomes.end() && known->second)
            return;
        const char *pattern = property.getAttribute("value");
        const char *value = probed(name.c_str());
        bool matches = patternMatches(value, pattern);
        VLOG("validator:\t\tproperty %s='%s' does %smatch against pattern '%s'\n", name.c_str(),
             orNull(value), matches ? "" : "NOT ", orNull(pattern));
        outcomes[name] = matches;
    });
    for (const auto &outcome : outcomes)
        if (!outcome.second)
            return false;
    // Set only on success, so a failed comparison leaves the previous match in place. The const is
    // cast away because the member is a plain pointer and its subtree is handed out for writing.
    matched = const_cast<XmlNode *>(&descriptor);
    return true;
}

// The one comparison used for both catalogue properties and conditions. It ignores case and uses
// extended regular expressions.
bool Validator::patternMatches(const char *value, const char *pattern) const
{
    // A missing value, a missing pattern and an empty pattern all count as no match, so an empty
    // pattern cannot be used to ask for an empty value.
    if (value == nullptr || pattern == nullptr || pattern[0] == '\0')
        return false;
    // The anchors make a simple pattern cover the whole value: 1\.4 does not match 1.4.2, but
    // 1\.4.* does.
    OVString anchored("^");
    anchored += pattern;
    anchored += "$";
    regex_t compiled;
    // A pattern that does not compile is an error in the catalogue and ends the validation; it is
    // not passed over as a mismatch.
    if (regcomp(&compiled, anchored.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) {
        launcherError(launcher_bad_re, anchored.c_str());
        throw InternalLauncherError();
    }
    bool matches = regexec(&compiled, value, 0, nullptr, 0) == 0;
    regfree(&compiled);
    return matches;
}

// All conditions of a group must hold, and the first failure ends the evaluation. Children with
// other tags are ignored, so a group without conditions holds.
bool Validator::groupHolds(const XmlNode &group)
{
    for (XmlNode *condition = group.getFirstChild(); condition != nullptr;
         condition = condition->getNext()) {
        const char *name = condition->getAttribute("name");
        const char *pattern = condition->getAttribute("value");
        if (named(condition, "condition.ovl")) {
            VLOG("validator:\t\tevaluating OVL condition for property '%s'\n", orNull(name));
            const UT_Option *option = name != nullptr ? input.findOption(name) : nullptr;
            // An option the user did not give fails the group, whatever the pattern. One given
            // without a value fails as well, through patternMatches.
            if (option == nullptr)
                return false;
            VLOG("validator:\t\tlocated OVL option\n");
            bool matches = patternMatches(option->value, pattern);
            VLOG("validator:\t\tOVL value '%s' does %smatch pattern '%s'\n\n",
                 orNull(option->value), matches ? "" : "NOT ", orNull(pattern));
            if (!matches)
                return false;
        } else if (named(condition, "condition.vm.property")) {
            VLOG("validator:\t\tevaluating VM property '%s' for match\n", orNull(name));
            // Reads the latest probe, so the same condition can turn out differently after a
            // retest.
            const char *value = probed(name);
            bool matches = patternMatches(value, pattern);
            VLOG("validator:\t\tproperty value '%s' does %smatch pattern '%s'\n\n", orNull(value),
                 matches ? "" : "NOT ", orNull(pattern));
            if (!matches)
                return false;
        }
    }
    return true;
}

// Decides whether an element of a descriptor applies. The call can also issue the element's
// messages, so it should be made once for each element and decision; a second call would show them
// again.
bool Validator::conditionsHold(const XmlNode &element)
{
    VLOG("validator: evaluating condition nodes for parent '%s'\n", element.getName().c_str());
    bool groups = false;
    bool included = false;
    bool excluded = false;
    for (XmlNode *child = element.getFirstChild(); child != nullptr; child = child->getNext()) {
        VLOG("validator:\tevaluating %s node\n", child->getName().c_str());
        if (named(child, "conditional.include")) {
            groups = true;
            if (groupHolds(*child))
                included = true;
        } else if (named(child, "conditional.exclude")) {
            // Both kinds of group are evaluated to the end, because a later exclude must still be
            // able to overrule an include that has already matched.
            groups = true;
            if (groupHolds(*child))
                excluded = true;
        }
    }
    bool active;
    // Elements without any group are unconditional.
    if (!groups) {
        VLOG("validator:\tno conditions specified... parent node will be activated\n");
        active = true;
    } else if (excluded) {
        VLOG("validator:\texclude condition matched ... parent node will NOT be activated\n");
        active = false;
    } else if (included) {
        VLOG("validator:\tinclude condition matched ... parent node will be activated\n");
        active = true;
    } else {
        // Once there are groups, an include has to match. An exclude that does not match activates
        // nothing by itself.
        VLOG("validator:\tno condition matched ... parent node will NOT be activated\n");
        active = false;
    }
    eachChild(element, "conditional.message", [&](const XmlNode &message) {
        // A message is issued when active and inverse differ: a plain one goes out with an
        // activated element, an inverse one with an element that was turned down.
        bool inverse = message.getBooleanAttribute("inverse");
        if (active == inverse)
            return;
        VLOG(active ? "validator: conditional 'enabled' message activated\n"
                    : "validator: conditional 'disabled' message activated\n");
        issueCatalogueMessage(message.getAttribute("title"), message.getAttribute("text"));
    });
    return active;
}

// Takes everything the launch needs from the matched descriptor. It can run once in each pass, so
// status, return code, format and interface are set afresh, while the adjusters pile up.
void Validator::applyDescriptor(XmlNode &descriptor, int pass)
{
    if (named(&descriptor, "jvm.info")) {
        status = VALIDATOR_SUPPORTED;
    } else if (named(&descriptor, "jvm.supportable")) {
        status = VALIDATOR_RETEST;
    } else {
        launcherError(launcher_jvminfo_bad_element, descriptor.getName().c_str());
        throw InternalLauncherError();
    }

    const XmlNode *retry = nullptr;
    if (status == VALIDATOR_RETEST) {
        int index = 0;
        eachChild(descriptor, "jvm.retry", [&](const XmlNode &node) {
            // Retries are chosen by position. With a single jvm.retry, pass 0 selects index 0 and
            // asks for a retest; if the java is still only supportable in pass 1, there is no
            // index 1 and it becomes unsupported.
            if (index++ == pass)
                retry = &node;
        });
        if (retry == nullptr)
            status = VALIDATOR_UNSUPPORTED;
    }

    // Stands when no jvm.return applies.
    returnCode = VALIDATOR_RETURN_OK;
    for (XmlNode *node = descriptor.getFirstChild(); node != nullptr; node = node->getNext()) {
        // The tag is checked first so that conditions, and with them messages, are evaluated only
        // for jvm.return nodes.
        if (!named(node, "jvm.return") || !conditionsHold(*node))
            continue;
        const char *type = orEmpty(node->getAttribute("type"));
        if (strcmp(type, "ok") == 0) {
            returnCode = VALIDATOR_RETURN_OK;
        } else if (strcmp(type, "error") == 0) {
            returnCode = VALIDATOR_RETURN_ERROR;
            // Also cancels a pending retest, which ends the loop in the constructor.
            status = VALIDATOR_UNSUPPORTED;
        } else if (strcmp(type, "warning") == 0) {
            returnCode = VALIDATOR_RETURN_WARNING;
        } else if (strcmp(type, "confirm") == 0) {
            returnCode = VALIDATOR_RETURN_CONFIRM;
        } else {
            // A jvm.return without a type arrives here too, as an empty string.
            launcherError(launcher_jvminfo_bad_return, type);
            throw InternalLauncherError();
        }
        // The first return whose conditions hold decides. Later ones are not evaluated, so their
        // messages are not issued.
        break;
    }

    VLOG("validator: setting the executable format.\n");
    // Emptied first, since an earlier pass may have left its own format behind.
    executableFormat = OVString();
    if (descriptor.findChild("jvm.executable") == nullptr) {
        VLOG("validator: no executable format found.\n");
    } else {
        bool found = false;
        // Testing found in the loop header stops at the first active node, before the conditions
        // of further nodes can issue messages.
        for (XmlNode *node = descriptor.getFirstChild(); node != nullptr && !found;
             node = node->getNext()) {
            if (!named(node, "jvm.executable"))
                continue;
            VLOG("validator: checking executable format: %s\n",
                 orNull(node->getAttribute("format")));
            if (conditionsHold(*node)) {
                executableFormat = orEmpty(node->getAttribute("format"));
                VLOG("validator: executable format %s matched.\n", executableFormat.c_str());
                found = true;
            }
        }
        if (!found)
            VLOG("validator: no matching executable format found.\n");
    }

    VLOG("validator: setting the jvm interface type.\n");
    const char *defaultInterface = "jvmpi";
    interfaceType = OVString();
    if (descriptor.findChild("jvm.interface") == nullptr) {
        VLOG("validator: no jvm interface type found. Setting default: %s\n", defaultInterface);
        interfaceType = defaultInterface;
    } else {
        int number = 0;
        bool found = false;
        for (XmlNode *node = descriptor.getFirstChild(); node != nullptr && !found;
             node = node->getNext()) {
            if (!named(node, "jvm.interface"))
                continue;
            const char *type = orNull(node->getAttribute("type"));
            VLOG("validator: checking jvm interface node: %d, type: %s\n", ++number, type);
            if (conditionsHold(*node)) {
                VLOG("validator: jvm interface node: %d, type: %s matched.\n", number, type);
                // A node that is active but has no type leaves the interface empty; the default is
                // only for the case where no node is active.
                interfaceType = orEmpty(node->getAttribute("type"));
                found = true;
            }
        }
        if (!found) {
            VLOG("validator: no matching jvm interface type found. Setting default: %s\n",
                 defaultInterface);
            interfaceType = defaultInterface;
        }
    }

    OVString adjusterName("validator: ");
    adjusterName += orEmpty(descriptor.getAttribute("id"));
    JvmArgAdjuster *adjuster = new JvmArgAdjuster(adjusterName.c_str());
    // Stored before it is filled, so the adjuster already has an owner if a bad pattern makes
    // conditionsHold throw below.
    adjusters.add(adjuster);
    // The conditions of a retry decide only whether its flavor is prepended. The retest itself
    // depends on status and goes ahead either way, with the removals and additions below.
    if (retry != nullptr && conditionsHold(*retry)) {
        const char *flavor = retry->getAttribute("flavor");
        if (flavor != nullptr) {
            VLOG("validator: \tretry node with arg '%s' will be used to restart VM\n", flavor);
            adjuster->addPrepend(flavor);
        } else {
            VLOG("validator:\tretry node will be evaluated\n");
        }
    }
    // Conditions come before the attribute check, so an entry without a value can still issue its
    // messages.
    eachChild(descriptor, "jvm.argument.delete", [&](XmlNode &node) {
        if (conditionsHold(node) && node.getAttribute("value") != nullptr)
            adjuster->addRemoval(node.getAttribute("value"));
    });
    eachChild(descriptor, "jvm.argument.add", [&](XmlNode &node) {
        if (conditionsHold(node) && node.getAttribute("name") != nullptr)
            adjuster->addAppend(node.getAttribute("name"));
    });

    if (descriptor.hasAttribute("base"))
        mergeBase(descriptor);
}

// Copies the base's jvm.options entries into the descriptor, skipping those the descriptor defines
// itself. This changes the catalogue tree in memory. Nothing else is inherited, and a base
// attribute on the base itself is not followed.
void Validator::mergeBase(XmlNode &descriptor)
{
    const char *baseId = orEmpty(descriptor.getAttribute("base"));
    VLOG("validator: searching for base VM descriptor '%s'\n", baseId);
    XmlNode *base = root->findChildWithAttribute("id", baseId);
    if (base == nullptr) {
        launcherError(launcher_jvminfo_bad_base, baseId);
        throw InternalLauncherError();
    }
    try {
        const XmlNode *baseOptions = base->findChild("jvm.options");
        // A descriptor that names itself as its base has nothing to gain, and the loop below would
        // be appending to the very list it walks.
        if (baseOptions == nullptr || base == &descriptor)
            return;
        XmlNode *own = descriptor.findChild("jvm.options");
        if (own == nullptr) {
            // A descriptor without options of its own takes the base's.
            own = new XmlNode(OVString("jvm.options"));
            // Attached before any entry is copied, so the tree owns it should the merge fail
            // halfway.
            descriptor.appendChild(own);
        }
        for (XmlNode *entry = baseOptions->getFirstChild(); entry != nullptr;
             entry = entry->getNext()) {
            const char *entryName = entry->getAttribute("name");
            bool sameTag = false;
            bool overridden = false;
            for (XmlNode *mine = own->getFirstChild(); mine != nullptr; mine = mine->getNext()) {
                if (mine->getName() != entry->getName())
                    continue;
                sameTag = true;
                const char *mineName = mine->getAttribute("name");
                // An override needs both the same tag and the same name. If the base has entries a
                // and b under one tag and the descriptor has its own a, only b is copied. Entries
                // without a name are never overridden.
                if (entryName != nullptr && mineName != nullptr && strcmp(entryName, mineName) == 0)
                    overridden = true;
            }
            if (sameTag)
                VLOG("validator:\tfound VM descriptor for tag '%s'\n", entry->getName().c_str());
            if (overridden) {
                VLOG("validator:\tVM descriptor mapping '%s' has been overridden\n",
                     orNull(entryName));
                continue;
            }
            // A copy, because the base keeps its entry and a node can hang in only one tree.
            own->appendChild(new XmlNode(*entry));
            VLOG(sameTag ? "validator: \tmerging from base VM descriptor mapping '%s'\n"
                         : "validator:\tmerging from base VM descriptor mapping '%s'\n",
                 orNull(entryName));
        }
    } catch (const LauncherThrowable &) {
        // Launcher exceptions pass unchanged; other failures are first reported with the id of the
        // base and then turned into a launcher exception.
        throw;
    } catch (const OVException &) {
        launcherError(launcher_base_merge_err, baseId);
        throw InternalLauncherError();
    } catch (...) {
        launcherError(launcher_unknown_base_merge_err, baseId);
        throw InternalLauncherError();
    }
}

// Builds the options the descriptor proposes, in catalogue order. The caller owns the list, which
// is null when no entry applies. It throws for an unsupported java or when no descriptor was
// matched.
UT_OptionList *Validator::suggestedOptions()
{
    if (status == VALIDATOR_UNSUPPORTED || matched == nullptr) {
        launcherError(launcher_no_suggested_opts);
        throw InternalLauncherError();
    }
    UT_OptionList *options = nullptr;
    try {
        eachChild(*matched, "jvm.variable.orvane", [&](XmlNode &node) {
            const char *value = node.getAttribute("value");
            if (!conditionsHold(node)) {
                VLOG("validator:\tconditions not met for ORVANE_ARGS_ value '%s'\n", orNull(value));
                return;
            }
            UT_Option *option = UT_createOptionFromString(value);
            if (option == nullptr || option->name == nullptr || option->name[0] == '\0') {
                // Not in the list yet, so the handler below would not free it.
                UT_freeOption(option);
                launcherError(launcher_jvminfo_bad_ov_opt);
                throw InternalLauncherError();
            }
            VLOG("validator:\tSuggested Orvane argument: %s=%s\n", option->name,
                 orNull(option->value));
            // Takes the address of the head, as the first append has to replace the null.
            UT_appendToOptionList(&options, option);
        });
    } catch (...) {
        UT_freeOptionList(&options);
        throw;
    }
    return options;
}

// Changes the environment of the running process as it goes, and returns the resulting values as a
// list for the caller. Null means there was nothing to change.
UT_OptionList *Validator::extraEnvironment(bool print)
{
    if (matched == nullptr || matched->findChild("jvm.variable.env") == nullptr) {
        LLOG("launcher: Validated JVM does not require extra environment variables.\n");
        return nullptr;
    }
    LLOG("launcher: Validated JVM requires some extra environment variables:\n");
    if (print)
        launcherPrint("JVM requires environment extra environment variables:\n");
    UT_OptionList *variables = nullptr;
    const char *id = orNull(matched->getAttribute("id"));
    eachChild(*matched, "jvm.variable.env", [&](XmlNode &node) {
        const char *name = node.getAttribute("name");
        const char *value = node.getAttribute("value");
        const char *separator = node.getAttribute("collation_string");
        const char *type = orEmpty(node.getAttribute("collation_type"));
        if (!conditionsHold(node)) {
            LLOG("launcher:\tconditions not met to %s environment variable '%s' with value "
                 "'%s'\n",
                 type[0] != '\0' ? type : "set", orNull(name), orNull(value));
            return;
        }
        // Prints the value from the catalogue, not the combined one, and does so before the name
        // is checked.
        if (print)
            launcherPrint("\t%s=%s\n", orNull(name), orNull(value));
        // A nameless entry is reported and skipped; the others still take effect.
        if (name == nullptr || name[0] == '\0') {
            launcherWarning(launcher_missing_envvar, id);
            return;
        }
        if (strcmp(type, "append") == 0) {
            LLOG("launcher:\tappending environment variable '%s' with value '%s' separated by "
                 "'%s'\n",
                 name, orNull(value), orNull(separator));
            modifyEnvironmentVariable(name, value, separator, ENVIRONMENT_APPEND);
        } else if (strcmp(type, "prepend") == 0) {
            LLOG("launcher:\tprepending environment variable '%s' with value '%s' separated by "
                 "'%s'\n",
                 name, orNull(value), orNull(separator));
            modifyEnvironmentVariable(name, value, separator, ENVIRONMENT_PREPEND);
        } else {
            LLOG("launcher:\tsetting environment variable '%s' with value '%s'\n", name,
                 orNull(value));
            modifyEnvironmentVariable(name, value, separator, ENVIRONMENT_SET);
        }
        // Read back after the change, so that an appended or prepended value is listed in its
        // complete form.
        OVString now = getEnvironmentValue(name);
        // Two nodes for the same variable leave one entry, holding the value after the second
        // change.
        UT_Option *old = UT_findOption(variables, name);
        if (old != nullptr)
            UT_setOptionValue(old, now.c_str());
        else
            UT_appendToOptionList(&variables, UT_createOption(name, now.c_str()));
        LLOG("launcher:\tnew value of '%s' is '%s'\n", name, now.c_str());
    });
    return variables;
}

// Returns a new list that the caller must release with freeArgumentList; the list passed in is
// left untouched.
OVList *Validator::adjustArguments(const OVList &arguments)
{
    if (status == VALIDATOR_UNSUPPORTED) {
        launcherError(launcher_no_suggested_opts);
        throw InternalLauncherError();
    }
    OVList *current = new OVList();
    // The strings are copied as well, because freeArgumentList is called on each intermediate list
    // and must not reach the caller's arguments.
    for (int i = 0; i < arguments.size(); i++)
        current->add(UT_STRALLOC(static_cast<const char *>(arguments.get(i))));
    // Adjusters run in the order their descriptors were applied, each on the output of the one
    // before. With none, the result is a plain copy.
    for (int i = 0; i < adjusters.size(); i++) {
        OVList *next = nullptr;
        try {
            next = static_cast<JvmArgAdjuster *>(adjusters.get(i))->adjust(*current);
        } catch (...) {
            freeArgumentList(current);
            throw;
        }
        freeArgumentList(current);
        current = next;
    }
    return current;
}

// Works with a temporary adjuster of its own and leaves the stored ones out, so callers that need
// both kinds of change must apply them separately.
OVList *Validator::complicatedArguments(const OVList &arguments)
{
    if (status == VALIDATOR_UNSUPPORTED || matched == nullptr) {
        launcherError(launcher_no_complicated_args);
        throw InternalLauncherError();
    }
    OVString name("ComplicatedArgs: ");
    name += orEmpty(matched->getAttribute("id"));
    JvmArgAdjuster adjuster(name.c_str());
    // After mergeBase these options may include entries copied from the base, so the profile can
    // come from there.
    const XmlNode *options = matched->findChild("jvm.options");
    const XmlNode *profile = options != nullptr ? options->findChild("options.profile") : nullptr;
    if (profile != nullptr && profile->getAttribute("name") != nullptr) {
        // The constant and the name go in as two removals in a row; keep them together and in this
        // order.
        adjuster.addRemoval(JVM_ADJUST_REMOVE_PREFIX);
        adjuster.addRemoval(profile->getAttribute("name"));
    }
    return adjuster.adjust(arguments);
}

// Appends to text, for example "V 1.4.2 (V VM 9)" for vendor V, version 1.4.2, VM name "V VM" and
// VM version 9. Nothing is added without properties, and validateJvm uses that to leave out the
// line.
void Validator::jvmInformation(OVString &text) const
{
    if (result == nullptr || result->getProperties() == nullptr)
        return;
    auto appendWithBlank = [&](const char *value) {
        if (value != nullptr && value[0] != '\0') {
            text += value;
            text += " ";
        }
    };
    const char *vendor = probed("java.vendor");
    const char *vmVendor = probed("java.vm.vendor");
    appendWithBlank(vendor);
    appendWithBlank(probed("java.version"));
    text += "(";
    // The VM vendor is given only when it differs from the vendor already written in front of the
    // bracket.
    if (vmVendor != nullptr && (vendor == nullptr || strcmp(vmVendor, vendor) != 0))
        appendWithBlank(vmVendor);
    appendWithBlank(probed("java.vm.name"));
    if (const char *version = probed("java.vm.version"))
        text += version;
    text += ")";
}

// Validates one java and reports the outcome. No exception from the constructor gets past this
// function: a failure becomes a null validator. The returned object belongs to the caller and may
// still be unsupported, so its status has to be checked.
Validator *validateJvm(const char *javaPath, int functionCode, UserInput &input, JvmInfo &catalogue,
                       const char *orvaneDirectory)
{
    const LauncherState &state = launcherState();
    Validator *validator = nullptr;
    try {
        validator = new Validator(javaPath, state.validateProperties, functionCode, input,
                                  catalogue, orvaneDirectory);
    } catch (const LauncherThrowable &) {
        LLOG("launcher: Unable to initialize Java VM validation process\n");
    } catch (...) {
        LLOG("launcher: Unable to initialize Java VM validation process: Unknown exception while "
             "creating Validator.\n");
    }
    if (validator != nullptr) {
        LLOG("launcher: Results of validation:\n");
        LLOG("launcher: JVM return code is %d\n", validator->getReturnCode());
        switch (validator->getReturnCode()) {
        case VALIDATOR_RETURN_OK: LLOG("launcher: '%s' is a supported VM\n", javaPath); break;
        case VALIDATOR_RETURN_ERROR: LLOG("launcher: '%s' is an UNsupported VM\n", javaPath); break;
        case VALIDATOR_RETURN_WARNING:
            LLOG("launcher: '%s' is a supported VM (warnings were issued)\n", javaPath);
            break;
        default: break;
        }
    } else {
        LLOG("launcher: Exceptions were thrown during validation.\n");
    }
    // A java that is itself a launcher is no answer: the next candidate is.
    if (validator != nullptr && validator->getStatus() == VALIDATOR_REPLACEMENT)
        return validator;

    if (state.validateOnly) {
        // The report follows status alone: anything but supported is called unsupported, and only
        // then are the details of the java added.
        OVString report("\nJVM located at \"");
        report += javaPath;
        if (validator == nullptr) {
            report += "\" was not successfully validated.\n";
        } else if (validator->getStatus() == VALIDATOR_SUPPORTED) {
            report += "\" is supported.\n";
        } else {
            report += "\" is unsupported.\n";
            OVString information;
            validator->jvmInformation(information);
            if (information.length() > 0) {
                report += "JVM information: ";
                report += information;
                report += "\n";
            }
        }
        UT_fprintf(stderr, "%s", "$$##OVRunSeparatorString##$$");
        // Printed through "%s" because the path may contain percent signs.
        UT_fprintf(stderr, "%s", report.c_str());
        // Flushed now, as the process may be about to exit.
        fflush(stderr);
    }
    if (state.launchMode == LAUNCH_VALIDATE) {
        LLOG("launcher: Only checking VM compatibility - launch deferred.\n");
        // In this mode the return code becomes the exit code, so a caller of the process can read
        // the verdict from it.
        int code = validator != nullptr ? validator->getReturnCode() : LAUNCHER_EXIT_NOT_VALIDATED;
        exitLauncher(code, false, false);
    }
    // Reached without a validator only in the modes that go on to launch, which cannot continue
    // without one.
    if (validator == nullptr)
        exitLauncher(LAUNCHER_EXIT_NOT_VALIDATED, true, false);
    return validator;
}
