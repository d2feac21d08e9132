/* The start tags of libxml2's HTML push parser that reach Python: only those of an element that
 * carries one of the named attributes or is one of the named elements, and the end and the raw
 * text of the latter (<style>). A page's elements are millions and its links few: a Python
 * callback for each would cost more than the parse. What passes is written into one buffer,
 * which sax.py takes after each piece fed:
 *
 *   U+FFFF '<' name (U+FFFE attribute U+FFFE value)*   a start, with the named attributes only
 *   U+FFFF '>' name                                    the end of a named element
 *   U+FFFF '=' text                                    raw text of a named element
 *
 * in UTF-8. Neither noncharacter comes out of the parser: sax.py feeds it text without them,
 * and libxml2 turns down a reference to either. Where the buffer holds a megabyte (a long
 * <style>), it is handed over at the next record, so that the buffer stays small whatever the
 * page holds. sax.py builds this file with the system's compiler against the system's libxml2
 * and loads it with ctypes. */

#include <libxml/HTMLparser.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlversion.h>
#include <stdlib.h>
#include <string.h>

enum {
  FILTER_TOO_DEEP = 1,
  FILTER_NO_MEMORY = 2,
  FILTER_FAILED = 8, /* the handover failed */
};

enum { HANDOVER = 1 << 20 };

typedef struct {
  const xmlChar** attributes; /* the parser's own (dictionary) names: compared by address */
  int attributeCount;
  char** tags;
  int tagCount;
  int open; /* how many of tags are open */
  int maxDepth;
  int status;
  int (*handover)(void);  /* takes the buffer; nonzero where that failed */
  unsigned long position; /* where the parser stood after the last piece */
  unsigned long waited;   /* the bytes fed since, while it waits inside a start tag */
  unsigned long lookAgainAt;
  htmlParserCtxtPtr ctxt;
  char* data;
  size_t length;
  size_t size;
} Filter;

static void put(Filter* filter, const void* bytes, size_t length) {
  if (filter->status & FILTER_NO_MEMORY) return;
  if (filter->length + length > filter->size) {
    size_t size = filter->size ? filter->size : 1 << 16;
    while (size < filter->length + length) size *= 2;
    char* data = realloc(filter->data, size);
    if (data == NULL) {
      filter->status |= FILTER_NO_MEMORY;
      return;
    }
    filter->data = data;
    filter->size = size;
  }
  memcpy(filter->data + filter->length, bytes, length);
  filter->length += length;
}

static void putString(Filter* filter, const xmlChar* text) {
  put(filter, text, strlen((const char*)text));
}

static const char field[3] = {'\xef', '\xbf', '\xbe'}; /* U+FFFE */

static void mark(Filter* filter, char kind) {
  const char record[4] = {'\xef', '\xbf', '\xbf', kind}; /* U+FFFF */
  if (filter->length >= HANDOVER && !(filter->status & FILTER_FAILED) && filter->handover()) {
    filter->status |= FILTER_FAILED;
    xmlStopParser(filter->ctxt);
  }
  put(filter, record, sizeof record);
}

static int isTag(const Filter* filter, const xmlChar* name) {
  for (int i = 0; i < filter->tagCount; i++)
    if (strcmp(filter->tags[i], (const char*)name) == 0) return 1;
  return 0;
}

static int isWanted(const Filter* filter, const xmlChar* name) {
  for (int i = 0; i < filter->attributeCount; i++)
    if (filter->attributes[i] == name) return 1;
  return 0;
}

static void onStart(void* context, const xmlChar* name, const xmlChar** attributes) {
  htmlParserCtxtPtr ctxt = context;
  Filter* filter = ctxt->_private;
  if (ctxt->nameNr > filter->maxDepth) { /* the element is on the stack as it starts */
    filter->status |= FILTER_TOO_DEEP;
    xmlStopParser(ctxt);
    return;
  }
  int tag = isTag(filter, name);
  int started = 0;
  if (tag) {
    filter->open++;
    mark(filter, '<');
    putString(filter, name);
    started = 1;
  }
  for (int i = 0; attributes != NULL && attributes[i] != NULL; i += 2) {
    if (!isWanted(filter, attributes[i])) continue;
    if (!started) {
      mark(filter, '<');
      putString(filter, name);
      started = 1;
    }
    put(filter, field, sizeof field);
    putString(filter, attributes[i]);
    put(filter, field, sizeof field);
    if (attributes[i + 1] != NULL) putString(filter, attributes[i + 1]);
  }
}

static void onEnd(void* context, const xmlChar* name) {
  Filter* filter = ((htmlParserCtxtPtr)context)->_private;
  if (filter->open == 0 || !isTag(filter, name)) return;
  filter->open--;
  mark(filter, '>');
  putString(filter, name);
}

static void onText(void* context, const xmlChar* text, int length) {
  Filter* filter = ((htmlParserCtxtPtr)context)->_private;
  if (filter->open == 0) return;
  mark(filter, '=');
  put(filter, text, (size_t)length);
}

static void freeFilter(Filter* filter) {
  if (filter == NULL) return;
  for (int i = 0; i < filter->tagCount; i++) free(filter->tags[i]);
  free(filter->tags);
  free(filter->attributes);
  free(filter->data);
  free(filter);
}

/* A push parser for UTF-8 text with its error reports off, or NULL. attributes and tags end
 * with NULL. */
htmlParserCtxtPtr evalmenu_filter_new(const char** attributes, const char** tags, int maxDepth,
                                      int options, int (*handover)(void)) {
  htmlSAXHandler handler;
  memset(&handler, 0, sizeof handler);
  handler.startElement = onStart;
  handler.endElement = onEnd;
  handler.cdataBlock = onText;
  handler.initialized = 1; /* SAX1: no structured error channel either */
  Filter* filter = calloc(1, sizeof *filter);
  htmlParserCtxtPtr ctxt =
      filter ? htmlCreatePushParserCtxt(&handler, NULL, NULL, 0, NULL, XML_CHAR_ENCODING_UTF8)
             : NULL;
  if (ctxt == NULL) {
    free(filter);
    return NULL;
  }
  ctxt->_private = filter;
  filter->ctxt = ctxt;
  filter->handover = handover;
  filter->maxDepth = maxDepth;
  while (attributes[filter->attributeCount] != NULL) filter->attributeCount++;
  while (tags[filter->tagCount] != NULL) filter->tagCount++;
  filter->attributes = calloc((size_t)filter->attributeCount + 1, sizeof *filter->attributes);
  filter->tags = calloc((size_t)filter->tagCount + 1, sizeof *filter->tags);
  int failed = filter->attributes == NULL || filter->tags == NULL;
  for (int i = 0; !failed && i < filter->attributeCount; i++) {
    filter->attributes[i] = xmlDictLookup(ctxt->dict, BAD_CAST attributes[i], -1);
    failed = filter->attributes[i] == NULL;
  }
  for (int i = 0; !failed && i < filter->tagCount; i++) {
    filter->tags[i] = strdup(tags[i]);
    failed = filter->tags[i] == NULL;
  }
  if (failed) {
    freeFilter(filter);
    ctxt->_private = NULL;
    htmlFreeParserCtxt(ctxt);
    return NULL;
  }
  htmlCtxtUseOptions(ctxt, options);
  return ctxt;
}

/* Feeds a piece (terminate: the last); returns the FILTER_ flags. */
int evalmenu_filter_feed(htmlParserCtxtPtr ctxt, const char* data, int length, int terminate) {
  Filter* filter = ctxt->_private;
#if LIBXML_VERSION < 21000
  /* libxml2 2.9 forgets which quote a start tag's value opened where a piece ends inside it,
   * and then never finds the tag's end until the page ends, holding all the rest unparsed:
   * it looks for it again from the tag's start, each time as much again has come as when it
   * last looked, so that a long tag is read a few times at most. */
  if (ctxt->hasPErefs & 1) {
    filter->waited += (unsigned long)length;
    if (filter->waited >= filter->lookAgainAt) {
      ctxt->checkIndex = 0;
      ctxt->hasPErefs &= ~1;
      filter->lookAgainAt = 2 * filter->waited;
    }
  }
#endif
  htmlParseChunk(ctxt, data, length, terminate);
  unsigned long position =
      ctxt->input ? ctxt->input->consumed + (unsigned long)(ctxt->input->cur - ctxt->input->base)
                  : 0;
  if (position != filter->position) {
    filter->waited = 0;
    filter->lookAgainAt = 0;
  }
  filter->position = position;
  return filter->status;
}

/* What passed since the last call to evalmenu_filter_clear. */
const char* evalmenu_filter_data(htmlParserCtxtPtr ctxt, size_t* length) {
  Filter* filter = ctxt->_private;
  *length = filter->length;
  return filter->data;
}

void evalmenu_filter_clear(htmlParserCtxtPtr ctxt) {
  Filter* filter = ctxt->_private;
  filter->length = 0;
  if (filter->size > 2 * HANDOVER) { /* what a long value needed */
    free(filter->data);
    filter->data = NULL;
    filter->size = 0;
  }
}

/* The bytes of names the parser keeps in its dictionary. */
size_t evalmenu_filter_names(htmlParserCtxtPtr ctxt) {
  return xmlDictGetUsage(ctxt->dict);
}

void evalmenu_filter_free(htmlParserCtxtPtr ctxt) {
  if (ctxt == NULL) return;
  freeFilter(ctxt->_private);
  ctxt->_private = NULL;
  htmlFreeParserCtxt(ctxt);
}
