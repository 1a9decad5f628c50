// One line per property of the document store: Q_PROPERTY, getter and change signal. moc expands
// these macros like any other, so the store's meta-object is the one the written-out declarations
// would give.
#pragma once

#include <QObject>

// A read-only property backed by `field` of the store's state: its getter (returning a copy or,
// for the SHARED form, a reference) and its change signal `<name>Changed`. WRITABLE adds the
// setter `setter(Type)`. Used inside CsvDocumentStore only, whose state is `state_`.
#define TARNIX_STORE_VALUE(Type, name, field)            \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed) \
  public:                                                \
    Type name() const {                                  \
        return state_.field;                             \
    }                                                    \
    Q_SIGNAL void name##Changed();
#define TARNIX_STORE_SHARED(Type, name, field)           \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed) \
  public:                                                \
    const Type& name() const {                           \
        return state_.field;                             \
    }                                                    \
    Q_SIGNAL void name##Changed();
#define TARNIX_STORE_WRITABLE(Type, name, field, setter)              \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed) \
  public:                                                             \
    Type name() const {                                               \
        return state_.field;                                          \
    }                                                                 \
    void setter(Type value);                                          \
    Q_SIGNAL void name##Changed();
