/*
 * Keeps the ownership tree of components: InsertComponent and RemoveComponent change the owner's
 * list and the child's back pointer together, so that the two agree. The constructor joins the
 * owner's list; the destructor first deletes what is owned, then leaves that list. The base Assign
 * throws for every source, so a class that supports copying has to override it.
 */
#include "vcl/Classes.h"

#include <algorithm>

#include "vcl/SysUtils.h"

void TPersistent::Assign(TPersistent* source) {
  String from = source ? source->ClassName() : String("nil");
  throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  m_destroying = true;
  // Reverse order of creation: later components may refer to earlier ones.
  while (!m_components.empty()) {
    TComponent* last = m_components.back();
    m_components.pop_back();
    // With the owner cleared, the child's destructor does not call RemoveComponent on the list
    // being emptied here.
    last->m_owner = nullptr;
    delete last;
  }
  if (m_owner) m_owner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->m_owner == this) return;
  if (component->m_owner) component->m_owner->RemoveComponent(component);
  m_components.push_back(component);
  component->m_owner = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(m_components.begin(), m_components.end(), component);
  if (it == m_components.end()) return;
  m_components.erase(it);
  component->m_owner = nullptr;
}

TComponent* TComponent::FindComponent(const String& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : m_components)
    if (c->Name == name) return c;
  return nullptr;
}
