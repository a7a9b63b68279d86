// Owning the interface's records and lists while they are built. A builder fills a record from newRecord()
// with handOutBytes() and copyText(), and releases it to the caller last, so that a failure half-way frees it
// all.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "jexkm/records.h"
#include "runtime/memory.h"

namespace jex {

// As their exported siblings.
void JEXKM_InitCertReqItem(JEXKM_CertReqItem** item) noexcept;
void JEXKM_InitCertReqInfoItem(JEXKM_CertReqInfoItem** item) noexcept;
void JEXKM_InitCertExtensions(JEXKM_CertExtensions** item) noexcept;
void JEXKM_InitCertExtItem(JEXKM_CertExtItem** item) noexcept;
void JEXKM_FreeCertExtensions(JEXKM_CertExtensions* item) noexcept;
void JEXKM_FreeCertExtItem(JEXKM_CertExtItem* item) noexcept;
void JEXKM_FreeCertExtItemList(JEXKM_CertExtItemList* list) noexcept;

/// Releases a record or a list with its own free function.
struct RecordFree {
  void operator()(JEXKM_DNItem* item) const noexcept { JEXKM_FreeDNItem(item); }
  void operator()(JEXKM_CertItem* item) const noexcept { JEXKM_FreeCertItem(item); }
  void operator()(JEXKM_CertExtensions* item) const noexcept { JEXKM_FreeCertExtensions(item); }
  void operator()(JEXKM_CertExtItem* item) const noexcept { JEXKM_FreeCertExtItem(item); }
  void operator()(JEXKM_KeyItem* item) const noexcept { JEXKM_FreeKeyItem(item); }
  void operator()(JEXKM_ReqKeyItem* item) const noexcept { JEXKM_FreeReqKeyItem(item); }
  void operator()(JEXKM_EPKIItem* item) const noexcept { JEXKM_FreeEPKIItem(item); }
  void operator()(JEXKM_PrivKeyInfoItem* item) const noexcept { JEXKM_FreePrivKeyInfoItem(item); }
  void operator()(JEXKM_CertReqItem* item) const noexcept { JEXKM_FreeCertReqItem(item); }
  void operator()(JEXKM_CertReqInfoItem* item) const noexcept { JEXKM_FreeCertReqInfoItem(item); }
  void operator()(JEXKM_CertItemList* list) const noexcept { JEXKM_FreeCertItemList(list); }
  void operator()(JEXKM_CertExtItemList* list) const noexcept { JEXKM_FreeCertExtItemList(list); }
  void operator()(JEXKM_KeyItemList* list) const noexcept { JEXKM_FreeKeyItemList(list); }
  void operator()(JEXKM_ReqKeyItemList* list) const noexcept { JEXKM_FreeReqKeyItemList(list); }
  void operator()(JEXKM_LabelList* list) const noexcept { JEXKM_FreeLabelList(list); }
};

/// Owns a record, or a list by its first node, until `release()` hands it out.
template <class Record>
using RecordPtr = std::unique_ptr<Record, RecordFree>;

/// A record or list node with every field zero. Throws std::bad_alloc.
template <class Record>
RecordPtr<Record> newRecord() {
  // A name is the one record that is made with new.
  if constexpr (std::is_same_v<Record, JEXKM_DNItem>) {
    return RecordPtr<Record>(new JEXKM_DNItem());
  } else {
    return RecordPtr<Record>(newCallerArray<Record>(1).release());
  }
}

/// Builds any of the lists, front to back.
template <class List>
class ListBuilder {
 public:
  /// Takes over a RecordPtr, or the CallerText of a label.
  template <class Payload, class Free>
  void append(std::unique_ptr<Payload, Free> payload) {
    List* node = newRecord<List>().release();
    if constexpr (std::is_same_v<List, JEXKM_LabelList>) {
      node->label = payload.release();
    } else {
      node->item = payload.release();
    }
    if (head_) {
      last_->next = node;
    } else {
      head_.reset(node);
    }
    last_ = node;
  }

  bool empty() const noexcept { return !head_; }

  /// The list, which is null if nothing was appended. The builder is empty afterwards.
  RecordPtr<List> take() noexcept { return std::move(head_); }
  List* release() noexcept { return head_.release(); }

 private:
  RecordPtr<List> head_;
  List* last_ = nullptr;  ///< Meaningful only while there is a head.
};

}  // namespace jex
