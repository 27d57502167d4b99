#include "window/Accessible.h"

#include "base/Handle.h"
#include "base/SystemLibrary.h"

#include <oleacc.h>

#include <vector>

namespace {

// Null marks an entry point as missing; StandardObject tests both before either is used.
struct Oleacc {
    decltype(&::CreateStdAccessibleObject) createStandard = nullptr;
    decltype(&::LresultFromObject) lresultFromObject = nullptr;
};

// The lambda runs once, on the first call, so a failed load is remembered as well and not tried
// again while the process lives.
const Oleacc& Functions() {
    static const Oleacc functions = [] {
        Oleacc f;
        // oleacc is no known DLL: from the system folder only.
        HMODULE module = LoadSystemLibrary(L"oleacc.dll");
        f.createStandard =
            FunctionOf<decltype(&::CreateStdAccessibleObject)>(module, "CreateStdAccessibleObject");
        f.lresultFromObject = FunctionOf<decltype(&::LresultFromObject)>(module, "LresultFromObject");
        return f;
    }();
    return functions;
}

// Default actions waiting for the window's thread, by the token their message
// carries: a message of that number that another process posts names none of them.
struct PendingAction {
    // Unique across all controls, since one counter numbers every request, starting at 1.
    WPARAM token;
    // Not owned: it must still exist when its message arrives. With null the entry is removed and
    // nothing is called.
    DefaultActionTarget* target;
};
// One list for all windows, without a lock, so entries must be added and removed on the same
// thread.
std::vector<PendingAction>& Pending() {
    static std::vector<PendingAction> pending;
    return pending;
}

// The id must be an integer as well as CHILDID_SELF (0): an empty VARIANT does not pass, even if
// its value field happens to be 0.
bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// What every object of ours answers as a COM object: its references and no type
// information (assistive technology calls IAccessible itself).
class AccessibleBase : public IAccessible {
   public:
    // Release deletes through this base type; without a virtual destructor the strings and COM
    // pointers of the derived classes would not be freed.
    virtual ~AccessibleBase() = default;
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // The three interfaces form one inheritance chain, so the same pointer serves for each.
        // The reference added belongs to the caller.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the member must not be read again: once this
        // reference is given up, a Release on another thread may delete the object.
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

   protected:
    static HRESULT Text(const VARIANT& child, const wchar_t* text, BSTR* out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsSelf(child)) return E_INVALIDARG;
        if (!*text) return S_FALSE;
        *out = AllocateBstr(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

   private:
    // Starts at the creator's own reference, which the answering function drops after
    // LresultFromObject.
    LONG references_ = 1;
};

class AccessibleControl final : public AccessibleBase {
   public:
    AccessibleControl(HWND hwnd, AccessibleLook look, DefaultActionTarget* target, IAccessible* standard)
        : hwnd_(hwnd), look_(std::move(look)), target_(target), standard_(standard) {}

    // IAccessible: what the control is, from here; where it is, from the standard object.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return Gone() ? CO_E_OBJNOTCONNECTED : standard_->get_accParent(parent);
    }
    // A control is reported as a leaf: it has no children, and get_accChild refuses every id to
    // match.
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
        if (child) *child = nullptr;
        return E_INVALIDARG;
    }
    // Needs no window: the name was moved into look_, so it can still be read after the window is
    // destroyed.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return Text(child, look_.name.c_str(), name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return Text(child, L"", value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return Text(child, L"", text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_POINTER;
        if (!IsSelf(child)) return E_INVALIDARG;
        role->vt = VT_I4;
        role->lVal = look_.role;
        return S_OK;
    }
    // Computed afresh on each call from the window, with only the role and `focusable` taken from
    // the look. An enabled, visible push button that has the focus gives FOCUSABLE | FOCUSED,
    // 0x100000 | 0x4 = 0x100004; a disabled, visible link that takes no focus gives LINKED |
    // UNAVAILABLE, 0x400000 | 0x1 = 0x400001.
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (!state) return E_POINTER;
        if (!IsSelf(child)) return E_INVALIDARG;
        if (Gone()) return CO_E_OBJNOTCONNECTED;
        long s = 0;
        if (!IsWindowEnabled(hwnd_)) s |= STATE_SYSTEM_UNAVAILABLE;
        if (!IsWindowVisible(hwnd_)) s |= STATE_SYSTEM_INVISIBLE;
        if (look_.role == ROLE_SYSTEM_LINK) s |= STATE_SYSTEM_LINKED;
        if (look_.focusable) s |= STATE_SYSTEM_FOCUSABLE;
        // GetFocus knows only the calling thread's focus window, so this bit depends on the call
        // running on the window's thread.
        if (look_.focusable && GetFocus() == hwnd_) s |= STATE_SYSTEM_FOCUSED;
        state->vt = VT_I4;
        state->lVal = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return Text(child, L"", help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return Text(child, L"", keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        // A window that is gone counts as one without the focus: the answer is "nothing", not an
        // error.
        if (Gone() || GetFocus() != hwnd_) {
            focus->vt = VT_EMPTY;
            return S_FALSE;
        }
        focus->vt = VT_I4;
        focus->lVal = CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        selection->vt = VT_EMPTY;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return Text(child, look_.defaultAction, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        return Gone() ? CO_E_OBJNOTCONNECTED : standard_->accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return Gone() ? CO_E_OBJNOTCONNECTED : standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return Gone() ? CO_E_OBJNOTCONNECTED : standard_->accHitTest(x, y, child);
    }
    // S_OK means that the action is queued, not that it has run. Without a verb there is no action
    // to carry out, and a disabled or hidden control refuses it, just as it could not be clicked.
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!IsSelf(child)) return E_INVALIDARG;
        if (Gone()) return CO_E_OBJNOTCONNECTED;
        if (!*look_.defaultAction) return DISP_E_MEMBERNOTFOUND;
        if (!IsWindowEnabled(hwnd_) || !IsWindowVisible(hwnd_)) return E_FAIL;
        // Carried out once this call has returned, as a click would be.
        static WPARAM lastToken = 0;
        WPARAM token = ++lastToken;
        // Posted before the entry is queued, so that a failed post leaves no entry behind that no
        // message would ever remove.
        if (!PostMessageW(hwnd_, kDoDefaultActionMessage, token, 0)) return E_FAIL;
        Pending().push_back({token, target_});
        return S_OK;
    }

   private:
    // Clients may call long after the window was destroyed, so the methods that depend on the
    // window or the standard object ask this first.
    bool Gone() const { return !IsWindow(hwnd_) || !standard_; }

    HWND hwnd_;
    // Its defaultAction is a bare pointer that is read on later calls: it must not be null and has
    // to outlive this object, so a string literal suits it.
    AccessibleLook look_;
    DefaultActionTarget* target_;
    ComPtr<IAccessible> standard_;
};

// The system's object for a standard control, renamed.
class NamedStandard final : public AccessibleBase {
   public:
    NamedStandard(std::wstring name, IAccessible* standard) : name_(std::move(name)), standard_(standard) {}

    // Only the control itself is renamed; parts of it, such as an element with its own child id,
    // keep the name the system gives them.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return IsSelf(child) ? Text(child, name_.c_str(), name) : S().get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return S().get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return S().get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return S().get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return S().get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return S().get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return S().get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return S().get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return S().get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return S().get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return S().get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return S().get_accFocus(focus); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        return S().get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return S().get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return S().accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        return S().accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return S().accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return S().accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return S().accDoDefaultAction(child);
    }

   private:
    // Dereferenced without a check: an object of this class must be made with a standard object,
    // as AnswerGetObjectNamed ensures.
    IAccessible& S() const { return *standard_.get(); }
    std::wstring name_;
    ComPtr<IAccessible> standard_;
};

// The system's object for the client area of `hwnd`; null when there is none.
ComPtr<IAccessible> StandardObject(HWND hwnd) {
    const Oleacc& oleacc = Functions();
    ComPtr<IAccessible> standard;
    // Both functions are required although only one is called here: a caller that gets an object
    // back may then use lresultFromObject without testing it.
    if (!oleacc.createStandard || !oleacc.lresultFromObject ||
        FAILED(oleacc.createStandard(hwnd, OBJID_CLIENT, IID_PPV_ARGS(standard.put()))))
        return ComPtr<IAccessible>();
    return standard;
}

}  // namespace

LRESULT AnswerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam, AccessibleLook look,
                        DefaultActionTarget* target) {
    // The id is compared as 32 bits. OBJID_CLIENT is -4, and a 64-bit lParam may carry it as
    // 0x00000000FFFFFFFC, which equals -4 only after the cast.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT) return DefWindowProcW(hwnd, WM_GETOBJECT, wParam, lParam);
    ComPtr<IAccessible> standard = StandardObject(hwnd);
    if (!standard) return DefWindowProcW(hwnd, WM_GETOBJECT, wParam, lParam);
    // release() gives up the local pointer's hold, and the new object takes over the standard one.
    auto* object = new AccessibleControl(hwnd, std::move(look), target, standard.release());
    LRESULT result = Functions().lresultFromObject(IID_IAccessible, wParam, object);
    // LresultFromObject holds its own reference for the client. If it failed, this call deletes
    // the object and the error goes back as the result.
    object->Release();
    return result;
}

// Unlike AnswerGetObject this never calls the default window procedure: 0 means that no object was
// made, and the caller decides how to go on.
LRESULT AnswerGetObjectNamed(HWND hwnd, WPARAM wParam, LPARAM lParam, std::wstring name) {
    if (static_cast<LONG>(lParam) != OBJID_CLIENT) return 0;
    ComPtr<IAccessible> standard = StandardObject(hwnd);
    // Without one, the system makes its own, unnamed.
    if (!standard) return 0;
    auto* object = new NamedStandard(std::move(name), standard.release());
    LRESULT result = Functions().lresultFromObject(IID_IAccessible, wParam, object);
    object->Release();
    return result;
}

// Searches by token alone, whichever window received the message. A token that is not in the list,
// say 7 when only 3 and 4 are pending, runs nothing.
bool HandleDefaultActionMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg != kDoDefaultActionMessage) return false;
    auto& pending = Pending();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->token != wParam) continue;
        // The target is copied and the entry removed before the call: the action may pump messages
        // or queue another action, which would change the list under the iterator, and the same
        // token must not run twice.
        DefaultActionTarget* target = it->target;
        pending.erase(it);
        if (target) target->DoDefaultAction();
        // Leaving the loop is required here, since erase has invalidated the iterator.
        break;
    }
    // An unknown token is consumed too, so the message goes no further.
    return true;
}
