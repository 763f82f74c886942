#include "platform/mono/mono_host.h"

#include <dlfcn.h>
#include <link.h>
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include <atomic>

#include "kestrane_product.h"
#include "platform/file_system.h"
#include "platform/managed_helper.h"

namespace kestrane {

namespace {

std::atomic<MonoHost*> g_startedHost{nullptr};

// Mono's own libmono-native looks the mono_* symbols up in the global scope.
// A COM host dlopen()s us RTLD_LOCAL, which leaves libmono out of it, so every
// activation would fail; reopening libmono RTLD_GLOBAL puts it there.
bool PromoteMonoToGlobalScope(WString& failure) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&mono_jit_init_version), &info) == 0 || info.dli_fname == nullptr) {
        failure = WIDE("Mono could not be started: the library holding mono_jit_init_version was not found.");
        return false;
    }
    // Never closed: libmono stays global for the life of the process.
    if (dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL) == nullptr) {
        const char* reason = dlerror();
        failure = WIDE("Mono could not be started: dlopen(RTLD_GLOBAL | RTLD_NOLOAD) of ") + FromUtf8(info.dli_fname) +
                  WIDE(" failed: ") + FromUtf8(reason ? reason : "");
        return false;
    }
    return true;
}

// Mono starts once per process and cannot be started again, and the started
// runtime is held in this module's statics. A COM host unloads a module once
// DllCanUnloadNow says yes and may load it again later: so from the moment
// the module starts Mono it stays loaded, and a later load finds the running
// runtime. Code linked into a program itself is never unloaded.
bool KeepThisModuleLoaded(WString& failure) {
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&KeepThisModuleLoaded), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0 ||
        module == nullptr) {
        failure = WIDE("Mono could not be started: the module holding the Mono host was not found.");
        return false;
    }
    if (module->l_name == nullptr || module->l_name[0] == '\0') return true;
    // Never closed, and not unloaded by the host's own dlclose either.
    if (dlopen(module->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
        const char* reason = dlerror();
        failure = WIDE("Mono could not be started: dlopen(RTLD_NODELETE | RTLD_NOLOAD) of ") +
                  FromUtf8(module->l_name) + WIDE(" failed: ") + FromUtf8(reason ? reason : "");
        return false;
    }
    return true;
}

WString DescribeException(MonoObject* exception) {
    if (exception == nullptr) return WIDE("it returned nothing");
    MonoObject* inner = nullptr;
    MonoString* text = mono_object_to_string(exception, &inner);
    if (text == nullptr || inner != nullptr) return WIDE("its exception could not be described");
    return ToWString({reinterpret_cast<const WChar*>(mono_string_chars(text)), mono_string_length(text)});
}

}  // namespace

MonoHost& MonoHost::Started() noexcept {
    static MonoHost host;
    g_startedHost.store(&host);
    return host;
}

MonoHost* MonoHost::IfStarted() noexcept { return g_startedHost.load(); }

MonoHost::MonoHost() noexcept {
    try {
        WString failure;
        if (!PromoteMonoToGlobalScope(failure) || !KeepThisModuleLoaded(failure)) {
            failureCode_ = E_FAIL;
            failureText_ = std::move(failure);
            return;
        }
        // Mono starts once per process, and a second start aborts it: a module
        // of another product built from this code may have started it already.
        domain_ = mono_get_root_domain();
        if (domain_ == nullptr) {
            mono_config_parse(nullptr);
            domain_ = mono_jit_init_version(KESTRANE_MODULE_STEM, "v4.0.30319");
        }
        if (domain_ == nullptr) {
            failureCode_ = E_FAIL;
            failureText_ = WIDE("Mono could not be started: mono_jit_init_version(v4.0.30319) gave no domain.");
        }
    } catch (...) {
        domain_ = nullptr;
        failureCode_ = E_OUTOFMEMORY;
        failureText_.clear();
    }
}

bool MonoHost::LoadHelper(const WChar* moduleDirectory, HRESULT& code, WString& text) noexcept {
    if (HelperLoaded()) return true;
    try {
        std::lock_guard lock(helperMutex_);
        if (HelperLoaded()) return true;
        const WString helperPath = JoinPath(moduleDirectory ? moduleDirectory : WIDE(""), kActivationHelperFile);
        if (!FileExists(helperPath)) {
            code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            text = WIDE("The activation helper could not be started: ") + helperPath + WIDE(" does not exist.");
            return false;
        }
        mono_thread_attach(domain_);
        MonoAssembly* assembly = mono_domain_assembly_open(domain_, ToUtf8(helperPath).c_str());
        MonoClass* type = assembly == nullptr ? nullptr
                                              : mono_class_from_name(mono_assembly_get_image(assembly),
                                                                     ToUtf8(kActivationHelperNamespace).c_str(),
                                                                     ToUtf8(kActivationHelperClass).c_str());
        if (type == nullptr) {
            code = E_FAIL;
            text = WString(WIDE("The activation helper could not be started: Mono could not load ")) +
                   kActivationHelperType + WIDE(" from ") + helperPath + WIDE(".");
            return false;
        }
        MonoMethod* activate = mono_class_get_method_from_name(type, ToUtf8(kActivateMethod).c_str(), 1);
        MonoMethod* releaseHandle = mono_class_get_method_from_name(type, ToUtf8(kReleaseHandleMethod).c_str(), 1);
        if (activate == nullptr || releaseHandle == nullptr) {
            code = E_FAIL;
            text = WIDE("The activation helper could not be started: ") + helperPath +
                   WIDE(" lacks Activate(string) or ReleaseHandle(string).");
            return false;
        }
        activate_ = activate;
        releaseHandle_.store(releaseHandle);
        return true;
    } catch (...) {
        code = E_OUTOFMEMORY;
        text.clear();
        return false;
    }
}

bool MonoHost::Call(HelperEntry entry, const std::string& argument, int32_t& result, WString& failure) const noexcept {
    try {
        if (!HelperLoaded()) {
            failure = WIDE("the activation helper is not loaded");
            return false;
        }
        MonoMethod* method = entry == HelperEntry::Activate ? activate_ : releaseHandle_.load();
        mono_thread_attach(domain_);
        void* arguments[] = {mono_string_new(domain_, argument.c_str())};
        MonoObject* exception = nullptr;
        MonoObject* returned = mono_runtime_invoke(method, nullptr, arguments, &exception);
        if (exception != nullptr || returned == nullptr) {
            failure = DescribeException(exception);
            return false;
        }
        result = *static_cast<int32_t*>(mono_object_unbox(returned));
        return true;
    } catch (...) {
        failure.clear();
        return false;
    }
}

}  // namespace kestrane
