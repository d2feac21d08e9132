#include "platform/win32/accessible.h"

#include <new>
#include <string_view>

#include "platform/win32/system.h"

namespace win32 {

namespace {

// oleacc's two server functions and oleaut32's strings, bound once from the system folder.
struct Oleacc {
  ModulePtr oleacc, oleaut32;
  decltype(&LresultFromObject) lresultFromObject = nullptr;
  decltype(&CreateStdAccessibleObject) createStdAccessibleObject = nullptr;
  decltype(&SysAllocStringLen) allocString = nullptr;
};

constinit Once<Oleacc> boundOleacc;

const Oleacc* oleacc() {
  const Oleacc& bound = boundOleacc.get([] {
    Oleacc made;
    made.oleacc = loadSystemLibrary(L"oleacc.dll");
    made.oleaut32 = loadSystemLibrary(L"oleaut32.dll");
    made.lresultFromObject =
        libraryFunction<decltype(&LresultFromObject)>(made.oleacc, "LresultFromObject");
    made.createStdAccessibleObject = libraryFunction<decltype(&CreateStdAccessibleObject)>(
        made.oleacc, "CreateStdAccessibleObject");
    made.allocString =
        libraryFunction<decltype(&SysAllocStringLen)>(made.oleaut32, "SysAllocStringLen");
    return made;
  });
  return bound.lresultFromObject && bound.createStdAccessibleObject && bound.allocString ? &bound
                                                                                         : nullptr;
}

// A BSTR for the client, who frees it.
BSTR allocString(std::u16string_view text) {
  return oleacc()->allocString(reinterpret_cast<const OLECHAR*>(text.data()),
                               static_cast<UINT>(text.size()));
}

// VariantInit without oleaut32: nothing in it yet.
void clear(VARIANT* v) {
  v->vt = VT_EMPTY;
}

LONG roleOf(platform::Role role) {
  switch (role) {
    case platform::Role::Link:
      return ROLE_SYSTEM_LINK;
    case platform::Role::PushButton:
      return ROLE_SYSTEM_PUSHBUTTON;
  }
  return ROLE_SYSTEM_CLIENT;
}

// The child id of an entry: its place among Accessibility::entries(), from 1; CHILDID_SELF: none.
LONG childIdOf(const platform::Runtime& runtime, std::optional<std::int16_t> entry) {
  const auto position = entry ? runtime.accessibility().position(*entry) : std::nullopt;
  return position ? static_cast<LONG>(*position + 1) : CHILDID_SELF;
}

}  // namespace

// The client area's IAccessible. The window's own properties (parent, name, role, location,
// focus) come from the system's standard object; the children are simple elements answered from
// the form. Runs on the window's thread only, as COM's single-threaded apartment delivers.
class AccessibleClient final : public IAccessible {
 public:
  // Takes over the reference to `standard`.
  AccessibleClient(platform::Runtime& runtime, HWND window, IAccessible* standard)
      : runtime_(&runtime), window_(window) {
    standard_.attach(standard);
  }
  AccessibleClient(const AccessibleClient&) = delete;
  AccessibleClient& operator=(const AccessibleClient&) = delete;

  // From now on every method fails without touching the form or the window.
  void disconnect() {
    runtime_ = nullptr;
    window_ = nullptr;
    standard_.reset();
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != __uuidof(IUnknown) && iid != __uuidof(IDispatch) && iid != __uuidof(IAccessible))
      return E_NOINTERFACE;
    *out = static_cast<IAccessible*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: clients of IAccessible call through the vtable; there is no type library.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  STDMETHODIMP get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (!runtime_) return RPC_E_DISCONNECTED;
    return standard_->get_accParent(parent);
  }

  STDMETHODIMP get_accChildCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return guarded([&] {
      *count = static_cast<LONG>(runtime_->accessibility().entries().size());
      return S_OK;
    });
  }

  STDMETHODIMP get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return guarded([&] {
      // The children are simple elements: they have no object of their own.
      return childOf(child) ? S_FALSE : E_INVALIDARG;
    });
  }

  STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return guarded([&] {
      if (isSelf(child)) return standard_->get_accName(child, name);
      const auto item = childOf(child);
      if (!item) return E_INVALIDARG;
      if (item->name.empty()) return S_FALSE;
      *name = allocString(item->name);
      return *name ? S_OK : E_OUTOFMEMORY;
    });
  }

  STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override {
    return selfOnly(child, value, &IAccessible::get_accValue);
  }
  STDMETHODIMP get_accDescription(VARIANT child, BSTR* description) override {
    return selfOnly(child, description, &IAccessible::get_accDescription);
  }
  STDMETHODIMP get_accHelp(VARIANT child, BSTR* help) override {
    return selfOnly(child, help, &IAccessible::get_accHelp);
  }
  STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return selfOnly(child, shortcut, &IAccessible::get_accKeyboardShortcut);
  }

  STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    if (!file || !topic) return E_POINTER;
    *file = nullptr;
    *topic = 0;
    return guarded([&] {
      if (isSelf(child)) return standard_->get_accHelpTopic(file, child, topic);
      return childOf(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
    });
  }

  STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_POINTER;
    clear(role);
    return guarded([&] {
      if (isSelf(child)) return standard_->get_accRole(child, role);
      const auto item = childOf(child);
      if (!item) return E_INVALIDARG;
      role->vt = VT_I4;
      role->lVal = roleOf(item->role);
      return S_OK;
    });
  }

  STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override {
    if (!state) return E_POINTER;
    clear(state);
    return guarded([&] {
      if (isSelf(child)) return standard_->get_accState(child, state);
      const auto item = childOf(child);
      if (!item) return E_INVALIDARG;
      // As the form decides them; invisible as the window is.
      const platform::EntryState entry = runtime_->accessibility().entryState(item->index);
      LONG flags = item->role == platform::Role::Link ? STATE_SYSTEM_LINKED : 0;
      if (!IsWindowVisible(window_)) flags |= STATE_SYSTEM_INVISIBLE;
      if (!entry.available) flags |= STATE_SYSTEM_UNAVAILABLE;
      if (entry.focusable) flags |= STATE_SYSTEM_FOCUSABLE;
      if (entry.focused) flags |= STATE_SYSTEM_FOCUSED;
      state->vt = VT_I4;
      state->lVal = flags;
      return S_OK;
    });
  }

  STDMETHODIMP get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    clear(focus);
    return guarded([&] {
      const auto entry = runtime_->accessibility().toldFocus();
      if (!entry) return standard_->get_accFocus(focus);
      focus->vt = VT_I4;
      focus->lVal = win32::childIdOf(*runtime_, entry);
      return S_OK;
    });
  }

  STDMETHODIMP get_accSelection(VARIANT* selection) override {
    if (!selection) return E_POINTER;
    clear(selection);
    if (!runtime_) return RPC_E_DISCONNECTED;
    return standard_->get_accSelection(selection);
  }

  STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (!action) return E_POINTER;
    *action = nullptr;
    return guarded([&] {
      if (isSelf(child)) return standard_->get_accDefaultAction(child, action);
      const auto item = childOf(child);
      if (!item) return E_INVALIDARG;
      *action = allocString(u"Click");
      return *action ? S_OK : E_OUTOFMEMORY;
    });
  }

  STDMETHODIMP accSelect(LONG flags, VARIANT child) override {
    return guarded([&] {
      if (isSelf(child)) return standard_->accSelect(flags, child);
      // The focus moves by keyboard and pointer only.
      return childOf(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
    });
  }

  STDMETHODIMP accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                           VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    return guarded([&] {
      if (isSelf(child)) return standard_->accLocation(left, top, width, height, child);
      const auto item = childOf(child);
      if (!item) return E_INVALIDARG;
      POINT origin{item->rect.x, item->rect.y};
      if (!ClientToScreen(window_, &origin)) return E_FAIL;
      *left = origin.x;
      *top = origin.y;
      *width = item->rect.width;
      *height = item->rect.height;
      return S_OK;
    });
  }

  STDMETHODIMP accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_POINTER;
    clear(end);
    return guarded([&] {
      const LONG count = static_cast<LONG>(runtime_->accessibility().entries().size());
      LONG to = 0;
      if (isSelf(start)) {
        if (direction == NAVDIR_FIRSTCHILD)
          to = 1;
        else if (direction == NAVDIR_LASTCHILD)
          to = count;
        else
          return standard_->accNavigate(direction, start, end);
      } else {
        if (!childOf(start)) return E_INVALIDARG;
        if (direction == NAVDIR_NEXT)
          to = start.lVal + 1;
        else if (direction == NAVDIR_PREVIOUS)
          to = start.lVal - 1;
      }
      if (to < 1 || to > count) return S_FALSE;
      end->vt = VT_I4;
      end->lVal = to;
      return S_OK;
    });
  }

  STDMETHODIMP accHitTest(LONG x, LONG y, VARIANT* found) override {
    if (!found) return E_POINTER;
    clear(found);
    return guarded([&] {
      POINT point{x, y};
      RECT client;
      if (!ScreenToClient(window_, &point) || !GetClientRect(window_, &client)) return E_FAIL;
      if (!PtInRect(&client, point)) return standard_->accHitTest(x, y, found);
      // The control the mouse would reach there, the entries above the picture.
      const platform::Canvas::Hit hit = runtime_->canvas().hitTest(point.x, point.y);
      found->vt = VT_I4;
      found->lVal = childIdOf(hit);
      return S_OK;
    });
  }

  STDMETHODIMP accDoDefaultAction(VARIANT child) override {
    return guarded([&] {
      if (isSelf(child)) return standard_->accDoDefaultAction(child);
      const auto item = childOf(child);
      if (!item) return E_INVALIDARG;
      // Run from the window procedure: the click may show a modal box or end the process, and
      // the client's call returns first. One is pending per entry at most, which the form keeps.
      if (!runtime_->accessibility().requestAction(item->index)) return S_OK;
      if (PostMessageW(window_, kActivateMessage, static_cast<WPARAM>(item->index), 0)) return S_OK;
      runtime_->accessibility().withdrawAction(item->index);
      return E_FAIL;
    });
  }

  STDMETHODIMP put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~AccessibleClient() = default;  // through Release only

  static bool isSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
  }

  // The accessible a child id names (1 is the first), or nullopt.
  std::optional<platform::Accessibility::Accessible> childOf(const VARIANT& child) const {
    if (child.vt != VT_I4 || child.lVal < 1) return std::nullopt;
    return runtime_->accessibility().at(static_cast<std::size_t>(child.lVal) - 1);
  }

  // The child id of a hit: an entry, or the client area itself (the picture is decoration).
  LONG childIdOf(const platform::Canvas::Hit& hit) const {
    if (hit.kind != platform::Canvas::Hit::Label) return CHILDID_SELF;
    return win32::childIdOf(*runtime_, hit.index);
  }

  // A string property that only the client area itself has.
  template <class Getter>
  HRESULT selfOnly(const VARIANT& child, BSTR* out, Getter getter) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return guarded([&] {
      if (isSelf(child)) return (standard_.get()->*getter)(child, out);
      return childOf(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
    });
  }

  // Runs a method's body while the window lives.
  template <class Body>
  HRESULT guarded(Body body) {
    if (!runtime_) return RPC_E_DISCONNECTED;
    return body();
  }

  LONG references_ = 1;  // the window's
  platform::Runtime* runtime_;
  HWND window_;
  ComPtr<IAccessible> standard_;
};

Accessibility::Accessibility(platform::Runtime& runtime, HWND window)
    : runtime_(runtime), window_(window) {}

Accessibility::~Accessibility() {
  disconnect();
}

std::optional<LRESULT> Accessibility::answer(WPARAM flags, LPARAM objectId) {
  // 64-bit clients may pass the id sign-extended or not: only its low 32 bits count.
  if (static_cast<LONG>(objectId) != OBJID_CLIENT) return std::nullopt;
  const Oleacc* functions = oleacc();
  if (!functions) return std::nullopt;
  if (!object_) {
    ComPtr<IAccessible> standard;
    if (FAILED(functions->createStdAccessibleObject(window_, OBJID_CLIENT, __uuidof(IAccessible),
                                                    standard.putVoid())) ||
        !standard)
      return std::nullopt;
    object_.attach(new (std::nothrow) AccessibleClient(runtime_, window_, standard.get()));
    if (!object_) return std::nullopt;
    (void)standard.release();  // now the object's
  }
  // A reference for the client to collect, or a negative HRESULT.
  const LRESULT result = functions->lresultFromObject(__uuidof(IAccessible), flags,
                                                      static_cast<IAccessible*>(object_.get()));
  if (result < 0) return std::nullopt;
  return result;
}

void Accessibility::disconnect() {
  if (object_) object_->disconnect();
  object_.reset();
}

void Accessibility::notifyFocus(std::optional<std::int16_t> entry) const {
  NotifyWinEvent(EVENT_OBJECT_FOCUS, window_, OBJID_CLIENT, childIdOf(runtime_, entry));
}

void Accessibility::notifyStates() const {
  const auto count = static_cast<LONG>(runtime_.accessibility().entries().size());
  for (LONG child = 1; child <= count; ++child)
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window_, OBJID_CLIENT, child);
}

}  // namespace win32
