/*
 * Manages a Task Scheduler entry that starts a program with the highest run level when the current
 * user signs in. Each public function sets up COM for its thread, connects to the scheduler's root
 * folder and looks the task up by name there. The COM scope is declared before the interface
 * pointers, so it is destroyed after them; releasing an interface after COM has shut down would
 * not be valid. Registering and removing report the failed step with its HRESULT, while the two
 * lookups fold failures into false or an empty string.
 */
#include "host/platform/logon_task.h"

#include "host/platform/win32/win32_util.h"

#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

#include <cstdio>
#include <string>

// The logon trigger's own interface, which MinGW's taskschd.h leaves out (same layout as the
// Windows SDK's: ITrigger's methods, then Delay and UserId).
#ifndef __ILogonTrigger_INTERFACE_DEFINED__
MIDL_INTERFACE("72dade38-fae4-4b3e-baf4-5d009af02b1c")
ILogonTrigger : public ITrigger {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
// The same identifier as in the declaration above, as a value to pass to QueryInterface; the two
// must stay equal, and the methods must keep their order, because calls go by position in the
// interface's table.
const IID kIID_ILogonTrigger = {0x72dade38, 0xfae4, 0x4b3e, {0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c}};
#define VELUNAR_IID_ILOGONTRIGGER kIID_ILogonTrigger
#else
#define VELUNAR_IID_ILOGONTRIGGER IID_ILogonTrigger
#endif

namespace velunar::platform {

namespace {

using win32::narrow;
using win32::widen;

// An owned COM interface pointer.
template <class T>
class Com final {
public:
    Com() = default;
    ~Com() {
        if (m_p) m_p->Release();
    }
    // A copy would release the same reference twice.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // For a callee to fill. It does not release a pointer already held, so pass it only while this
    // object is still empty.
    T** out() { return &m_p; }
    void** outVoid() { return reinterpret_cast<void**>(&m_p); }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

// An owned BSTR.
class Bstr final {
public:
    // Used as a temporary in a call, it lives until the full expression ends, so the string
    // outlasts the call that receives it.
    explicit Bstr(const std::wstring& s) : m_s(SysAllocString(s.c_str())) {}
    ~Bstr() { SysFreeString(m_s); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_s; }

private:
    BSTR m_s;
};

// Access denied in put_RunLevel, for example, reads "put_RunLevel failed (0x80070005)". Text
// beyond 95 characters is cut, not overrun.
std::string failure(const char* step, HRESULT hr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08lx)", step, static_cast<unsigned long>(hr));
    return text;
}

// COM for this thread for the life of one call.
class ComScope final {
public:
    ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        // S_FALSE, meaning COM was already initialized on this thread, is a success too and needs
        // its own matching CoUninitialize. RPC_E_CHANGED_MODE added no reference, so balancing it
        // would take away one that belongs to someone else.
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    // A thread already in another apartment can use COM as it is.
    bool usable() const { return SUCCEEDED(m_hr) || m_hr == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// "DOMAIN\user" of this process, as the logon trigger and the registration take it.
std::wstring currentUser() {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size)) return {};
    wchar_t domain[256] = {};
    const DWORD n = GetEnvironmentVariableW(L"USERDOMAIN", domain, 256);
    if (n == 0 || n >= 256) return name;
    return std::wstring(domain) + L"\\" + name;
}

// Members are destroyed in reverse order, so the folder is released before the service it came
// from. `error` is filled only when connect returns false.
struct Connected {
    Com<ITaskService> service;
    Com<ITaskFolder> root;
    std::string error;
};

bool connect(Connected& c) {
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  c.service.outVoid());
    if (FAILED(hr)) {
        c.error = failure("CoCreateInstance(TaskScheduler)", hr);
        return false;
    }
    VARIANT none;
    VariantInit(&none);
    // Four empty variants mean the local machine and the current user's credentials. The service
    // must be connected before GetFolder or NewTask can be used.
    hr = c.service->Connect(none, none, none, none);
    if (FAILED(hr)) {
        c.error = failure("ITaskService::Connect", hr);
        return false;
    }
    hr = c.service->GetFolder(Bstr(L"\\"), c.root.out());
    if (FAILED(hr)) {
        c.error = failure("ITaskService::GetFolder", hr);
        return false;
    }
    return true;
}

}  // namespace

// Builds the definition in memory, part by part, and stores it with the last call. Every earlier
// return therefore leaves the scheduler as it was. Each block releases its interfaces once its
// part is set.
LogonTaskResult registerLogonTask(const std::string& name, const std::string& programUtf8) {
    ComScope com;
    if (!com.usable()) return {false, failure("CoInitializeEx", com.result())};
    Connected c;
    if (!connect(c)) return {false, c.error};

    Com<ITaskDefinition> task;
    HRESULT hr = c.service->NewTask(0, task.out());
    if (FAILED(hr)) return {false, failure("ITaskService::NewTask", hr)};

    const std::wstring user = currentUser();
    {
        Com<IPrincipal> principal;
        hr = task->get_Principal(principal.out());
        if (FAILED(hr)) return {false, failure("get_Principal", hr)};
        principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
        // The program asks for elevation in its manifest; only this starts it elevated
        // without a prompt at every sign-in.
        hr = principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST);
        if (FAILED(hr)) return {false, failure("put_RunLevel", hr)};
    }
    {
        Com<ITaskSettings> settings;
        // These settings are a best effort: a failure here does not stop the registration, unlike
        // the run level, trigger and action.
        if (SUCCEEDED(task->get_Settings(settings.out()))) {
            settings->put_StartWhenAvailable(VARIANT_TRUE);
            // By default the scheduler does not start a task on battery power and stops it when
            // the mains goes, which would leave a laptop without the program.
            settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
            settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
            // A client that runs all day must not be stopped after the default three days.
            settings->put_ExecutionTimeLimit(Bstr(L"PT0S"));
        }
    }
    {
        Com<ITriggerCollection> triggers;
        hr = task->get_Triggers(triggers.out());
        if (FAILED(hr)) return {false, failure("get_Triggers", hr)};
        Com<ITrigger> trigger;
        hr = triggers->Create(TASK_TRIGGER_LOGON, trigger.out());
        if (FAILED(hr)) return {false, failure("ITriggerCollection::Create(logon)", hr)};
        Com<ILogonTrigger> logon;
        // A logon trigger without a user fires at anyone's sign-in. That is what remains when the
        // name is unknown or the interface is not offered; the registration still goes ahead.
        if (!user.empty() && SUCCEEDED(trigger->QueryInterface(VELUNAR_IID_ILOGONTRIGGER, logon.outVoid())))
            logon->put_UserId(Bstr(user));  // this user's sign-in only
    }
    {
        Com<IActionCollection> actions;
        hr = task->get_Actions(actions.out());
        if (FAILED(hr)) return {false, failure("get_Actions", hr)};
        Com<IAction> action;
        hr = actions->Create(TASK_ACTION_EXEC, action.out());
        if (FAILED(hr)) return {false, failure("IActionCollection::Create(exec)", hr)};
        Com<IExecAction> exec;
        hr = action->QueryInterface(IID_IExecAction, exec.outVoid());
        if (FAILED(hr)) return {false, failure("QueryInterface(IExecAction)", hr)};
        // The path alone is set, without arguments. logonTaskProgram reads this same value back.
        hr = exec->put_Path(Bstr(widen(programUtf8)));
        if (FAILED(hr)) return {false, failure("IExecAction::put_Path", hr)};
    }

    VARIANT userId, none;
    VariantInit(&userId);
    VariantInit(&none);
    // `userId` only borrows this string, so it must live past the registration call, and the
    // variant must not be cleared or the string would be freed twice. With no user name the
    // variant stays empty.
    Bstr userText(user);
    if (!user.empty()) {
        userId.vt = VT_BSTR;
        userId.bstrVal = userText;
    }
    Com<IRegisteredTask> registered;
    // CREATE_OR_UPDATE makes repeated calls harmless: a task of the same name is replaced, so a
    // changed program path takes effect. The interactive token means no password is stored and the
    // task runs only while the user is signed in.
    hr = c.root->RegisterTaskDefinition(Bstr(widen(name)), task.get(), TASK_CREATE_OR_UPDATE, userId, none,
                                        TASK_LOGON_INTERACTIVE_TOKEN, none, registered.out());
    if (FAILED(hr)) return {false, failure("ITaskFolder::RegisterTaskDefinition", hr)};
    return {true, {}};
}

LogonTaskResult removeLogonTask(const std::string& name) {
    ComScope com;
    if (!com.usable()) return {false, failure("CoInitializeEx", com.result())};
    Connected c;
    if (!connect(c)) return {false, c.error};
    const HRESULT hr = c.root->DeleteTask(Bstr(widen(name)), 0);
    // A task that does not exist counts as removed, so this can be called without asking
    // logonTaskExists first.
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return {false, failure("ITaskFolder::DeleteTask", hr)};
    return {true, {}};
}

// False also when COM or the scheduler cannot be reached, so it does not prove that the task is
// absent.
bool logonTaskExists(const std::string& name) {
    ComScope com;
    if (!com.usable()) return false;
    Connected c;
    if (!connect(c)) return false;
    Com<IRegisteredTask> task;
    return SUCCEEDED(c.root->GetTask(Bstr(widen(name)), task.out()));
}

// Gives the program the task starts, letting a caller compare it with the expected path. Empty
// covers every failure, a missing task included.
std::string logonTaskProgram(const std::string& name) {
    ComScope com;
    if (!com.usable()) return {};
    Connected c;
    if (!connect(c)) return {};
    Com<IRegisteredTask> task;
    if (FAILED(c.root->GetTask(Bstr(widen(name)), task.out()))) return {};
    Com<ITaskDefinition> definition;
    if (FAILED(task->get_Definition(definition.out()))) return {};
    Com<IActionCollection> actions;
    if (FAILED(definition->get_Actions(actions.out()))) return {};
    Com<IAction> action;
    // The collection counts from 1, and registerLogonTask adds a single action, so this is the one
    // it wrote.
    if (FAILED(actions->get_Item(1, action.out()))) return {};
    Com<IExecAction> exec;
    // Other kinds of action do not offer this interface, so a task whose first action starts no
    // program gives an empty result.
    if (FAILED(action->QueryInterface(IID_IExecAction, exec.outVoid()))) return {};
    BSTR path = nullptr;
    if (FAILED(exec->get_Path(&path)) || !path) return {};
    // get_Path hands over a string the caller must free, so it is converted into `out` before
    // being released.
    std::string out = narrow(path);
    SysFreeString(path);
    return out;
}

}  // namespace velunar::platform
