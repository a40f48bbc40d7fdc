/*
 * ravelin._ravelin: the CPython extension under the ravelin package. It
 * calls libravelin (linked in statically) and does nothing of its own but
 * move bytes between Python objects and the library; every policy (which
 * file to create, what counts as fatal) lives in ravelin/__init__.py.
 *
 * The GIL is let go around work that takes long enough for another thread
 * to gain from it: a block of at least gil_release_bytes, a reader event
 * (which may wait on a pipe), the writer's work on every piece of a file.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravelin/ravelin.h"

/* Letting the GIL go and taking it back costs well under a microsecond;
 * a block of 16 KiB takes some 20 microseconds or more at the fastest
 * level, so below that the hand-over would be a loss for small calls. */
enum { gil_release_bytes = 16 * 1024 };

/* pack_fd reads the input a mebibyte at a time, the same piece ferrow
 * reads, and looks for a pending KeyboardInterrupt between pieces. */
enum { pack_read_bytes = 1 << 20 };

/* status -> exception class, filled by ravelin/__init__.py through
 * _register_errors before any call can fail. */
static PyObject* error_classes = NULL;

/* Raises the exception of a negative status: the class the package
 * registered for it, called with the status (and the detail, if any). */
static PyObject* raise_status(int status, const char* detail)
{
    PyObject* cls = NULL;
    if (error_classes != NULL) {
        PyObject* key = PyLong_FromLong(status);
        if (key == NULL)
            return NULL;
        cls = PyDict_GetItemWithError(error_classes, key);
        Py_DECREF(key);
        if (cls == NULL && PyErr_Occurred())
            return NULL;
    }
    if (cls == NULL) {
        PyErr_Format(PyExc_RuntimeError, "%s: %s", ravelin_status_name(status),
                     ravelin_status_text(status));
        return NULL;
    }
    PyObject* value = detail != NULL
                          ? Py_BuildValue("(is)", status, detail)
                          : Py_BuildValue("(i)", status);
    if (value != NULL) {
        PyErr_SetObject(cls, value);
        Py_DECREF(value);
    }
    return NULL;
}

static PyObject* register_errors(PyObject* self, PyObject* mapping)
{
    (void)self;
    if (!PyDict_Check(mapping)) {
        PyErr_SetString(PyExc_TypeError, "a dict of status -> class");
        return NULL;
    }
    Py_INCREF(mapping);
    Py_XSETREF(error_classes, mapping);
    Py_RETURN_NONE;
}

/* ---------------------------------------------------------------------
 * Arguments: positional or by keyword, parsed by hand so that a call with
 * one small block does not pay for a format string.
 */

/* The argument at position index or named name; NULL (no error set) when
 * absent. Fails when it is given both ways or an unknown keyword comes. */
static int take_argument(PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames, Py_ssize_t index,
                         const char* name, PyObject** value)
{
    *value = index < nargs ? args[index] : NULL;
    if (kwnames == NULL)
        return 0;
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        if (PyUnicode_CompareWithASCIIString(key, name) != 0)
            continue;
        if (*value != NULL) {
            PyErr_Format(PyExc_TypeError,
                         "argument '%s' given by position and by keyword",
                         name);
            return -1;
        }
        *value = args[nargs + i];
    }
    return 0;
}

/* Refuses keywords other than the names given (a NULL-ended list). */
static int check_keywords(PyObject* kwnames, const char* const* names)
{
    if (kwnames == NULL)
        return 0;
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        int known = 0;
        for (const char* const* n = names; *n != NULL; ++n)
            known = known || PyUnicode_CompareWithASCIIString(key, *n) == 0;
        if (!known) {
            PyErr_Format(PyExc_TypeError, "unexpected keyword argument '%U'",
                         key);
            return -1;
        }
    }
    return 0;
}

static int check_positional(Py_ssize_t nargs, Py_ssize_t most,
                            const char* function)
{
    if (nargs <= most)
        return 0;
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zd positional "
                 "arguments (%zd given)", function, most, nargs);
    return -1;
}

static int int_value(PyObject* value, long fallback, long* result)
{
    if (value == NULL) {
        *result = fallback;
        return 0;
    }
    *result = PyLong_AsLong(value);
    return *result == -1 && PyErr_Occurred() ? -1 : 0;
}

/* ---------------------------------------------------------------------
 * Blocks.
 */

static PyObject* py_compress_block(PyObject* self, PyObject* const* args,
                                Py_ssize_t nargs, PyObject* kwnames)
{
    (void)self;
    static const char* const names[] = {"data", "level", NULL};
    PyObject* data_object;
    PyObject* level_object;
    long level;
    if (check_positional(nargs, 2, "compress_block") < 0 ||
        check_keywords(kwnames, names) < 0 ||
        take_argument(args, nargs, kwnames, 0, "data", &data_object) < 0 ||
        take_argument(args, nargs, kwnames, 1, "level", &level_object) < 0 ||
        int_value(level_object, 2, &level) < 0)
        return NULL;
    if (data_object == NULL) {
        PyErr_SetString(PyExc_TypeError, "compress_block() needs data");
        return NULL;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(data_object, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    PyObject* result = NULL;
    if (view.len > RAVELIN_MAX_INPUT_SIZE) {
        raise_status(RAVELIN_ERROR_INPUT_TOO_LARGE, NULL);
        goto done;
    }
    if (level < INT32_MIN || level > INT32_MAX)
        level = INT32_MIN;  /* no such level: the library says so */
    int32_t length = (int32_t)view.len;
    int32_t room = ravelin_compress_bound(length);
    result = PyBytes_FromStringAndSize(NULL, room);
    if (result == NULL)
        goto done;
    int32_t size;
    char* out = PyBytes_AS_STRING(result);
    /* The buffer stays exported while the GIL is away, so a bytearray
     * under it cannot be resized or freed meanwhile. */
    if (length >= gil_release_bytes) {
        Py_BEGIN_ALLOW_THREADS
        size = ravelin_compress((int32_t)level, view.buf, length, out, room);
        Py_END_ALLOW_THREADS
    } else {
        size = ravelin_compress((int32_t)level, view.buf, length, out, room);
    }
    if (size < 0) {
        Py_CLEAR(result);
        raise_status(size, NULL);
    } else if (size != room && _PyBytes_Resize(&result, size) < 0) {
        result = NULL;
    }
done:
    PyBuffer_Release(&view);
    return result;
}

static PyObject* py_decompress_block(PyObject* self, PyObject* const* args,
                                  Py_ssize_t nargs, PyObject* kwnames)
{
    (void)self;
    static const char* const names[] = {"data", "max_size", NULL};
    PyObject* data_object;
    PyObject* size_object;
    if (check_positional(nargs, 2, "decompress_block") < 0 ||
        check_keywords(kwnames, names) < 0 ||
        take_argument(args, nargs, kwnames, 0, "data", &data_object) < 0 ||
        take_argument(args, nargs, kwnames, 1, "max_size", &size_object) < 0)
        return NULL;
    if (data_object == NULL || size_object == NULL) {
        PyErr_SetString(PyExc_TypeError,
                        "decompress_block() needs data and max_size");
        return NULL;
    }
    Py_ssize_t max_size = PyNumber_AsSsize_t(size_object, PyExc_OverflowError);
    if (max_size == -1 && PyErr_Occurred())
        return NULL;
    if (max_size < 0 || max_size > INT32_MAX) {
        PyErr_Format(PyExc_ValueError,
                     "max_size must lie between 0 and %d", INT32_MAX);
        return NULL;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(data_object, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    PyObject* result = NULL;
    if (view.len > INT32_MAX) {
        /* No block expands from more than 2^31 - 1 bytes into at most as
         * many: such a block is damaged or larger than max_size allows. */
        raise_status(RAVELIN_ERROR_CORRUPT_BLOCK, "longer than any block");
        goto done;
    }
    result = PyBytes_FromStringAndSize(NULL, max_size);
    if (result == NULL)
        goto done;
    int32_t produced;
    char* out = PyBytes_AS_STRING(result);
    if (view.len >= gil_release_bytes / 4 || max_size >= gil_release_bytes) {
        Py_BEGIN_ALLOW_THREADS
        produced = ravelin_decompress(view.buf, (int32_t)view.len, out,
                                      (int32_t)max_size);
        Py_END_ALLOW_THREADS
    } else {
        produced = ravelin_decompress(view.buf, (int32_t)view.len, out,
                                      (int32_t)max_size);
    }
    if (produced < 0) {
        Py_CLEAR(result);
        raise_status(produced, NULL);
    } else if (produced != max_size && _PyBytes_Resize(&result, produced) < 0) {
        result = NULL;
    }
done:
    PyBuffer_Release(&view);
    return result;
}

static PyObject* py_compress_bound(PyObject* self, PyObject* arg)
{
    (void)self;
    Py_ssize_t length = PyNumber_AsSsize_t(arg, PyExc_OverflowError);
    if (length == -1 && PyErr_Occurred())
        return NULL;
    if (length < 0 || length > RAVELIN_MAX_INPUT_SIZE)
        return PyLong_FromLong(0);
    return PyLong_FromLong(ravelin_compress_bound((int32_t)length));
}

/* ---------------------------------------------------------------------
 * Writing archives.
 */

static int writer_options_from(long level, const char* name,
                               Py_ssize_t name_length, uint64_t file_size,
                               long threads, ravelin_writer_options* options)
{
    ravelin_writer_options_init(options);
    if (level < INT32_MIN || level > INT32_MAX)
        level = INT32_MIN;
    if (threads < 0 || threads > 256) {
        PyErr_SetString(PyExc_ValueError, "threads must lie between 0 and 256");
        return -1;
    }
    options->level = (int32_t)level;
    options->name = name;
    options->name_length = (size_t)name_length;
    options->file_size = file_size;
    options->threads = (uint32_t)threads;
    return 0;
}

/* pack_bytes(data, name, level, threads) -> bytes: a whole archive of one
 * file held in memory. */
static PyObject* py_pack_bytes(PyObject* self, PyObject* args)
{
    (void)self;
    Py_buffer data;
    const char* name;
    Py_ssize_t name_length;
    long level, threads;
    if (!PyArg_ParseTuple(args, "y*y#ll", &data, &name, &name_length, &level,
                          &threads))
        return NULL;
    PyObject* result = NULL;
    ravelin_writer_options options;
    ravelin_sink* sink = NULL;
    ravelin_writer* writer = NULL;
    if (writer_options_from(level, name, name_length, (uint64_t)data.len,
                            threads, &options) < 0)
        goto done;
    ravelin_status status;
    Py_BEGIN_ALLOW_THREADS
    status = ravelin_sink_to_memory(&sink);
    if (status == RAVELIN_OK)
        status = ravelin_writer_create(&options, sink, &writer);
    if (status == RAVELIN_OK)
        status = ravelin_writer_start(writer);
    if (status == RAVELIN_OK)
        status = ravelin_writer_write(writer, data.buf, (size_t)data.len);
    if (status == RAVELIN_OK)
        status = ravelin_writer_finish(writer);
    Py_END_ALLOW_THREADS
    if (status != RAVELIN_OK) {
        raise_status(status, NULL);
        goto done;
    }
    const void* bytes;
    size_t size;
    ravelin_sink_data(sink, &bytes, &size);
    result = PyBytes_FromStringAndSize(bytes, (Py_ssize_t)size);
done:
    ravelin_writer_free(writer);
    ravelin_sink_free(sink);
    PyBuffer_Release(&data);
    return result;
}

/* Reads up to capacity bytes from fd, retrying interruptions: the count,
 * 0 at the end, or -1 with errno. */
static ssize_t read_some(int fd, void* buffer, size_t capacity)
{
    for (;;) {
        ssize_t n = read(fd, buffer, capacity);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

/* pack_fd(in_fd, out_fd, name, file_size, level, threads) -> int: the
 * archive of the file_size bytes read from in_fd, written to out_fd from
 * where each stands; returns the archive's length. The input is read to
 * its end: should it turn out shorter or longer than file_size (it
 * changed while being read), InputShorter or InputLonger is raised. */
static PyObject* py_pack_fd(PyObject* self, PyObject* args)
{
    (void)self;
    int in_fd, out_fd;
    const char* name;
    Py_ssize_t name_length;
    unsigned long long file_size;
    long level, threads;
    if (!PyArg_ParseTuple(args, "iiy#Kll", &in_fd, &out_fd, &name,
                          &name_length, &file_size, &level, &threads))
        return NULL;
    ravelin_writer_options options;
    if (writer_options_from(level, name, name_length, file_size, threads,
                            &options) < 0)
        return NULL;
    void* buffer = PyMem_RawMalloc(pack_read_bytes);
    if (buffer == NULL)
        return PyErr_NoMemory();
    ravelin_sink* sink = NULL;
    ravelin_writer* writer = NULL;
    PyObject* result = NULL;
    ravelin_status status;
    int read_errno = 0;
    int sink_errno = 0;
    Py_BEGIN_ALLOW_THREADS
    status = ravelin_sink_to_fd(out_fd, &sink);
    if (status == RAVELIN_OK)
        status = ravelin_writer_create(&options, sink, &writer);
    if (status == RAVELIN_OK)
        status = ravelin_writer_start(writer);
    Py_END_ALLOW_THREADS
    while (status == RAVELIN_OK) {
        ssize_t n;
        Py_BEGIN_ALLOW_THREADS
        n = read_some(in_fd, buffer, pack_read_bytes);
        if (n < 0)
            read_errno = errno;
        else {
            /* errno then tells why the sink failed, if it did. */
            errno = 0;
            status = n > 0 ? ravelin_writer_write(writer, buffer, (size_t)n)
                           : ravelin_writer_finish(writer);
            sink_errno = errno;
        }
        Py_END_ALLOW_THREADS
        if (n < 0) {
            errno = read_errno;
            PyErr_SetFromErrno(PyExc_OSError);
            goto done;
        }
        if (n == 0)
            break;
        if (PyErr_CheckSignals() < 0)
            goto done;
    }
    if (status != RAVELIN_OK) {
        if (status == RAVELIN_ERROR_WRITE && sink_errno != 0)
            raise_status(status, strerror(sink_errno));
        else
            raise_status(status, NULL);
        goto done;
    }
    uint64_t bytes_out = 0;
    ravelin_writer_counts(writer, NULL, &bytes_out);
    result = PyLong_FromUnsignedLongLong(bytes_out);
done:
    ravelin_writer_free(writer);
    ravelin_sink_free(sink);
    PyMem_RawFree(buffer);
    return result;
}

/* ---------------------------------------------------------------------
 * Writing archives a piece at a time: the Writer type.
 */

typedef struct {
    PyObject_HEAD
    ravelin_sink* sink;
    ravelin_writer* writer;
    PyObject* write;      /* a file object's write and seek methods, */
    PyObject* seek;       /* for callbacks (seek may be NULL) */
    long long base;       /* where the file object stood at the start */
    PyObject* error;      /* what those methods raised, to raise again */
    int busy;             /* a call is under way on some thread */
    int finished;         /* finish() ran, or a call failed */
} writer_object;

/* Keeps the first exception a callback raised, to be raised again by the
 * call that made the library call back. */
static void keep_callback_error(PyObject** slot)
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (*slot == NULL && value != NULL) {
        if (traceback != NULL)
            PyException_SetTraceback(value, traceback);
        *slot = value;
        value = NULL;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

/* The sink callbacks: file.write(memoryview) and file.seek(base + offset)
 * under the GIL, which the calling thread gave up around the writer's
 * call. */
static int64_t write_to_file(void* context, const void* data, size_t length)
{
    writer_object* w = (writer_object*)context;
    PyGILState_STATE gil = PyGILState_Ensure();
    int64_t count = -1;
    if (length > PY_SSIZE_T_MAX)
        length = PY_SSIZE_T_MAX;
    PyObject* view = PyMemoryView_FromMemory((char*)data, (Py_ssize_t)length,
                                             PyBUF_READ);
    if (view == NULL) {
        keep_callback_error(&w->error);
        PyGILState_Release(gil);
        return -1;
    }
    PyObject* written = PyObject_CallFunctionObjArgs(w->write, view, NULL);
    if (written == Py_None) {
        /* A raw file in non-blocking mode could not take any of it. */
        PyErr_SetString(PyExc_BlockingIOError,
                        "the archive's file object would block");
    } else if (written != NULL) {
        /* A raw file may take fewer bytes: the rest is offered again. */
        Py_ssize_t n = PyNumber_AsSsize_t(written, PyExc_OverflowError);
        if (n > 0 && (size_t)n <= length)
            count = n;
        else if (!PyErr_Occurred())
            PyErr_SetString(PyExc_OSError,
                            "write() took no bytes of the archive");
    }
    Py_XDECREF(written);
    if (count < 0)
        keep_callback_error(&w->error);
    /* Released before the library's buffer moves on: a file object that
     * kept the view (release fails then) gets no bytes that change under
     * it, and the write counts as failed. */
    PyObject* released = PyObject_CallMethod(view, "release", NULL);
    if (released == NULL) {
        keep_callback_error(&w->error);
        count = -1;
    }
    Py_XDECREF(released);
    Py_DECREF(view);
    PyGILState_Release(gil);
    return count;
}

static int seek_in_file(void* context, uint64_t offset)
{
    writer_object* w = (writer_object*)context;
    PyGILState_STATE gil = PyGILState_Ensure();
    int result = -1;
    PyObject* at = PyObject_CallFunction(w->seek, "Ki",
                                         (unsigned long long)(w->base + offset),
                                         0);
    if (at != NULL) {
        result = 0;
        Py_DECREF(at);
    } else {
        keep_callback_error(&w->error);
    }
    PyGILState_Release(gil);
    return result;
}

static void writer_dealloc(writer_object* w)
{
    ravelin_writer_free(w->writer);
    ravelin_sink_free(w->sink);
    Py_XDECREF(w->write);
    Py_XDECREF(w->seek);
    Py_XDECREF(w->error);
    Py_TYPE(w)->tp_free((PyObject*)w);
}

/* Raises what a call of the writer failed with: the file object's own
 * exception when one of its methods failed, else the status. */
static PyObject* raise_writer_failure(writer_object* w, ravelin_status status)
{
    w->finished = 1;
    if (w->error != NULL) {
        PyObject* error = w->error;
        w->error = NULL;
        PyErr_SetObject((PyObject*)Py_TYPE(error), error);
        Py_DECREF(error);
        return NULL;
    }
    return raise_status(status, NULL);
}

/* Writer(destination, name, level=2, threads=0, size=-1): an archive of
 * one file written as its bytes come. destination is an open descriptor
 * (an int) or a binary file object (its write, and seek when size is -1,
 * are called on the calling thread); size -1 means unknown: the entry is
 * patched by finish(), so the destination must seek. Writes the signature
 * and the file entry at once. */
static int writer_init(writer_object* w, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"destination", "name", "level", "threads",
                               "size", NULL};
    PyObject* destination;
    const char* name;
    Py_ssize_t name_length;
    long level = 2, threads = 0;
    long long size = -1;
    if (w->writer != NULL) {
        PyErr_SetString(PyExc_RuntimeError, "a Writer is made only once");
        return -1;
    }
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Oy#|llL", keywords,
                                     &destination, &name, &name_length,
                                     &level, &threads, &size))
        return -1;
    if (size < -1 || size > (long long)UINT32_MAX) {
        raise_status(RAVELIN_ERROR_INPUT_TOO_LARGE, "size");
        return -1;
    }
    ravelin_writer_options options;
    if (writer_options_from(level, name, name_length,
                            size < 0 ? 0 : (uint64_t)size, threads,
                            &options) < 0)
        return -1;
    options.size_unknown = size < 0;
    ravelin_status status;
    if (PyLong_Check(destination)) {
        int fd = (int)PyLong_AsLong(destination);
        if (fd == -1 && PyErr_Occurred())
            return -1;
        status = ravelin_sink_to_fd(fd, &w->sink);
    } else {
        w->write = PyObject_GetAttrString(destination, "write");
        if (w->write == NULL)
            return -1;
        int seekable = 0;
        if (size < 0) {
            /* A file object that cannot seek gets a sink without seek,
             * which the library refuses as NotSeekable. */
            PyObject* answer =
                PyObject_CallMethod(destination, "seekable", NULL);
            if (answer == NULL)
                return -1;
            seekable = PyObject_IsTrue(answer);
            Py_DECREF(answer);
            if (seekable < 0)
                return -1;
        }
        if (seekable) {
            PyObject* at = PyObject_CallMethod(destination, "tell", NULL);
            if (at == NULL)
                return -1;
            w->base = PyLong_AsLongLong(at);
            Py_DECREF(at);
            if (w->base == -1 && PyErr_Occurred())
                return -1;
            w->seek = PyObject_GetAttrString(destination, "seek");
            if (w->seek == NULL)
                return -1;
        }
        status = ravelin_sink_to_callbacks(write_to_file,
                                           w->seek != NULL ? seek_in_file
                                                           : NULL,
                                           w, &w->sink);
    }
    if (status == RAVELIN_OK)
        status = ravelin_writer_create(&options, w->sink, &w->writer);
    if (status == RAVELIN_OK) {
        Py_BEGIN_ALLOW_THREADS
        status = ravelin_writer_start(w->writer);
        Py_END_ALLOW_THREADS
    }
    if (status != RAVELIN_OK) {
        raise_writer_failure(w, status);
        return -1;
    }
    return 0;
}

static int writer_claim(writer_object* w)
{
    if (w->writer == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "the Writer was not made");
        return -1;
    }
    if (w->finished) {
        PyErr_SetString(PyExc_ValueError, "the archive is finished");
        return -1;
    }
    if (w->busy) {
        PyErr_SetString(PyExc_RuntimeError,
                        "the Writer is in use on another thread");
        return -1;
    }
    w->busy = 1;
    return 0;
}

/* write(data): more of the file's bytes (any buffer); returns their
 * count. Pieces of a mebibyte or more go in mebibyte steps, with a look
 * for KeyboardInterrupt between them. */
static PyObject* writer_write(writer_object* w, PyObject* data)
{
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    if (writer_claim(w) < 0) {
        PyBuffer_Release(&view);
        return NULL;
    }
    ravelin_status status = RAVELIN_OK;
    const char* at = view.buf;
    Py_ssize_t left = view.len;
    while (left > 0 && status == RAVELIN_OK) {
        Py_ssize_t piece = left < pack_read_bytes ? left : pack_read_bytes;
        Py_BEGIN_ALLOW_THREADS
        status = ravelin_writer_write(w->writer, at, (size_t)piece);
        Py_END_ALLOW_THREADS
        at += piece;
        left -= piece;
        if (status == RAVELIN_OK && left > 0 && PyErr_CheckSignals() < 0) {
            w->busy = 0;
            w->finished = 1;
            PyBuffer_Release(&view);
            return NULL;
        }
    }
    w->busy = 0;
    Py_ssize_t length = view.len;
    PyBuffer_Release(&view);
    if (status != RAVELIN_OK)
        return raise_writer_failure(w, status);
    return PyLong_FromSsize_t(length);
}

/* finish() -> int: the last block, the entry patched when the size was
 * unknown; the archive's length. */
static PyObject* writer_finish(writer_object* w, PyObject* unused)
{
    (void)unused;
    if (writer_claim(w) < 0)
        return NULL;
    ravelin_status status;
    Py_BEGIN_ALLOW_THREADS
    status = ravelin_writer_finish(w->writer);
    Py_END_ALLOW_THREADS
    w->busy = 0;
    if (status != RAVELIN_OK)
        return raise_writer_failure(w, status);
    w->finished = 1;
    uint64_t bytes_out = 0;
    ravelin_writer_counts(w->writer, NULL, &bytes_out);
    return PyLong_FromUnsignedLongLong(bytes_out);
}

static PyMethodDef writer_methods[] = {
    {"write", (PyCFunction)writer_write, METH_O,
     "Takes more of the file's bytes; returns their count."},
    {"finish", (PyCFunction)writer_finish, METH_NOARGS,
     "Ends the archive; returns its length."},
    {NULL, NULL, 0, NULL}};

static PyTypeObject writer_type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "ravelin._ravelin.Writer",
    .tp_basicsize = sizeof(writer_object),
    .tp_dealloc = (destructor)writer_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Writer(destination, name, level=2, threads=0, size=-1): an "
              "archive of one file, written as its bytes come.",
    .tp_methods = writer_methods,
    .tp_init = (initproc)writer_init,
    .tp_new = PyType_GenericNew,
};

/* ---------------------------------------------------------------------
 * Reading archives: the Reader type, one event per next_event() call.
 */

typedef struct {
    PyObject_HEAD
    ravelin_source* source;
    ravelin_reader* reader;
    Py_buffer view;       /* a memory source's bytes, held while it lives */
    int has_view;
    PyObject* file;       /* a file object's read method, for callbacks */
    PyObject* read_error; /* what that method raised, to raise again */
    int busy;             /* a call is under way on some thread */
} reader_object;

/* The source callback: file.read(capacity) under the GIL, which the
 * calling thread gave up around ravelin_reader_next. */
static int64_t read_from_file(void* context, void* buffer, size_t capacity)
{
    reader_object* r = (reader_object*)context;
    PyGILState_STATE gil = PyGILState_Ensure();
    int64_t count = -1;
    if (capacity > PY_SSIZE_T_MAX)
        capacity = PY_SSIZE_T_MAX;
    PyObject* chunk = PyObject_CallFunction(r->file, "n", (Py_ssize_t)capacity);
    if (chunk != NULL) {
        Py_buffer view;
        if (PyObject_GetBuffer(chunk, &view, PyBUF_SIMPLE) == 0) {
            if ((size_t)view.len <= capacity) {
                memcpy(buffer, view.buf, (size_t)view.len);
                count = view.len;
            } else {
                PyErr_SetString(PyExc_ValueError,
                                "read() gave more bytes than were asked for");
            }
            PyBuffer_Release(&view);
        } else if (chunk == Py_None) {
            /* A non-blocking file with nothing yet: read() said None. */
            PyErr_Clear();
            PyErr_SetString(PyExc_BlockingIOError,
                            "the archive's file object would block");
        }
        Py_DECREF(chunk);
    }
    if (count < 0)
        keep_callback_error(&r->read_error);
    PyErr_Clear();
    PyGILState_Release(gil);
    return count;
}

static void reader_dealloc(reader_object* r)
{
    ravelin_reader_free(r->reader);
    ravelin_source_free(r->source);
    if (r->has_view)
        PyBuffer_Release(&r->view);
    Py_XDECREF(r->file);
    Py_XDECREF(r->read_error);
    Py_TYPE(r)->tp_free((PyObject*)r);
}

/* Reader(source, threads=0): source is an open descriptor (an int), an
 * object with the buffer protocol (held until the reader goes), or a
 * binary file object (its read method is called on this thread). */
static int reader_init(reader_object* r, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"source", "threads", NULL};
    PyObject* source;
    long threads = 0;
    if (r->reader != NULL) {
        PyErr_SetString(PyExc_RuntimeError, "a Reader is made only once");
        return -1;
    }
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|l", keywords, &source,
                                     &threads))
        return -1;
    if (threads < 0 || threads > 256) {
        PyErr_SetString(PyExc_ValueError, "threads must lie between 0 and 256");
        return -1;
    }
    ravelin_status status;
    if (PyLong_Check(source)) {
        int fd = (int)PyLong_AsLong(source);
        if (fd == -1 && PyErr_Occurred())
            return -1;
        status = ravelin_source_from_fd(fd, &r->source);
    } else if (PyObject_CheckBuffer(source)) {
        if (PyObject_GetBuffer(source, &r->view, PyBUF_SIMPLE) < 0)
            return -1;
        r->has_view = 1;
        status = ravelin_source_from_memory(r->view.buf, (size_t)r->view.len,
                                            &r->source);
    } else {
        r->file = PyObject_GetAttrString(source, "read");
        if (r->file == NULL)
            return -1;
        status = ravelin_source_from_callbacks(read_from_file, r, &r->source);
    }
    ravelin_reader_options options;
    ravelin_reader_options_init(&options);
    options.threads = (uint32_t)threads;
    if (status == RAVELIN_OK)
        status = ravelin_reader_create(&options, r->source, &r->reader);
    if (status != RAVELIN_OK) {
        raise_status(status, NULL);
        return -1;
    }
    return 0;
}

static int reader_claim(reader_object* r)
{
    if (r->reader == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "the Reader was not made");
        return -1;
    }
    if (r->busy) {
        PyErr_SetString(PyExc_RuntimeError,
                        "the Reader is in use on another thread");
        return -1;
    }
    r->busy = 1;
    return 0;
}

static PyObject* bytes_or_none(const void* data, size_t length, int present)
{
    if (!present)
        Py_RETURN_NONE;
    return PyBytes_FromStringAndSize((const char*)data, (Py_ssize_t)length);
}

/* The next event as a tuple (see EVENT_FIELDS in ravelin/__init__.py),
 * or None once the walk is over. A failing source raises ReadError (or
 * what the file object's read raised). */
static PyObject* reader_next_event(reader_object* r, PyObject* unused)
{
    (void)unused;
    if (reader_claim(r) < 0)
        return NULL;
    ravelin_event event;
    ravelin_status status;
    Py_BEGIN_ALLOW_THREADS
    status = ravelin_reader_next(r->reader, &event);
    Py_END_ALLOW_THREADS
    r->busy = 0;
    if (status == RAVELIN_END)
        Py_RETURN_NONE;
    if (status != RAVELIN_OK) {
        if (r->read_error != NULL) {
            PyObject* error = r->read_error;
            r->read_error = NULL;
            PyErr_SetObject((PyObject*)Py_TYPE(error), error);
            Py_DECREF(error);
            return NULL;
        }
        return raise_status(status, NULL);
    }
    PyObject* name = bytes_or_none(event.name, event.name_length,
                                   event.kind == RAVELIN_EVENT_FILE &&
                                       event.name != NULL);
    PyObject* data = bytes_or_none(event.data, event.length,
                                   event.data != NULL);
    if (name == NULL || data == NULL) {
        Py_XDECREF(name);
        Py_XDECREF(data);
        return NULL;
    }
    return Py_BuildValue(
        "(iiKIIIIINNIIIIK)", (int)event.kind, (int)event.status,
        (unsigned long long)event.offset, (unsigned)event.member,
        (unsigned)event.chunk_id, (unsigned)event.method,
        (unsigned)event.payload_size, (unsigned)event.chunk_extra, name,
        data, (unsigned)event.file_size, (unsigned)event.computed_checksum,
        (unsigned)event.expected_checksum, (unsigned)event.chunk_count,
        (unsigned long long)event.file_bytes);
}

static PyObject* reader_skip_file(reader_object* r, PyObject* unused)
{
    (void)unused;
    if (reader_claim(r) < 0)
        return NULL;
    ravelin_status status = ravelin_reader_skip_file(r->reader);
    r->busy = 0;
    if (status != RAVELIN_OK)
        return raise_status(status, NULL);
    Py_RETURN_NONE;
}

static PyMethodDef reader_methods[] = {
    {"next_event", (PyCFunction)reader_next_event, METH_NOARGS,
     "The next event as a tuple, or None once the walk is over."},
    {"skip_file", (PyCFunction)reader_skip_file, METH_NOARGS,
     "Pass over the rest of the open file's data without reading it."},
    {NULL, NULL, 0, NULL}};

static PyTypeObject reader_type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "ravelin._ravelin.Reader",
    .tp_basicsize = sizeof(reader_object),
    .tp_dealloc = (destructor)reader_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Reader(source, threads=0): a walk over an archive, one event "
              "at a time.",
    .tp_methods = reader_methods,
    .tp_init = (initproc)reader_init,
    .tp_new = PyType_GenericNew,
};

/* ---------------------------------------------------------------------
 * Odds and ends.
 */

/* give_stamp(fd, mode, seconds, nanoseconds): the permission bits, then
 * the modification time; the access time stays as it is. */
static PyObject* py_give_stamp(PyObject* self, PyObject* args)
{
    (void)self;
    int fd;
    unsigned int mode;
    long long seconds;
    long nanoseconds;
    if (!PyArg_ParseTuple(args, "iILl", &fd, &mode, &seconds, &nanoseconds))
        return NULL;
    int failed;
    Py_BEGIN_ALLOW_THREADS
    failed = fchmod(fd, (mode_t)(mode & 0777)) != 0;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)seconds;
    times[1].tv_nsec = nanoseconds;
    failed = futimens(fd, times) != 0 || failed;
    Py_END_ALLOW_THREADS
    if (failed)
        return PyErr_SetFromErrno(PyExc_OSError);
    Py_RETURN_NONE;
}

static PyObject* py_status_name(PyObject* self, PyObject* arg)
{
    (void)self;
    long status = PyLong_AsLong(arg);
    if (status == -1 && PyErr_Occurred())
        return NULL;
    return PyUnicode_FromString(
        ravelin_status_name(status < INT_MIN || status > INT_MAX ? INT_MAX
                                                                 : (int)status));
}

static PyObject* py_status_text(PyObject* self, PyObject* arg)
{
    (void)self;
    long status = PyLong_AsLong(arg);
    if (status == -1 && PyErr_Occurred())
        return NULL;
    return PyUnicode_FromString(
        ravelin_status_text(status < INT_MIN || status > INT_MAX ? INT_MAX
                                                                 : (int)status));
}

static PyMethodDef module_methods[] = {
    {"compress_block", (PyCFunction)(void (*)(void))py_compress_block,
     METH_FASTCALL | METH_KEYWORDS,
     "compress_block($module, /, data, level=2)\n--\n\n"
     "Compresses data (any buffer: bytes, bytearray, memoryview, ...) into\n"
     "one block at level 1 to 9 or LEVEL_FAST; levels 1 and 2 are the fast\n"
     "ones, 3 to 9 trade speed for a smaller block. The block does not\n"
     "record its own length: keep it for decompress_block. The GIL is\n"
     "released for inputs of 16 KiB or more. BadLevel, InputTooLarge."},
    {"decompress_block", (PyCFunction)(void (*)(void))py_decompress_block,
     METH_FASTCALL | METH_KEYWORDS,
     "decompress_block($module, /, data, max_size)\n--\n\n"
     "Expands one block into at most max_size bytes (0 to 2**31 - 1; the\n"
     "room is obtained up front). CorruptBlock when data is no valid\n"
     "block, OutputTooSmall when it expands to more than max_size bytes."},
    {"compress_bound", py_compress_bound, METH_O,
     "compress_bound($module, length, /)\n--\n\n"
     "The most bytes a block of length input bytes can take: length +\n"
     "length // 32 + 1; 0 above MAX_INPUT_SIZE."},
    {"pack_bytes", py_pack_bytes, METH_VARARGS,
     "pack_bytes(data, name, level, threads) -> bytes"},
    {"pack_fd", py_pack_fd, METH_VARARGS,
     "pack_fd(in_fd, out_fd, name, file_size, level, threads) -> int"},
    {"give_stamp", py_give_stamp, METH_VARARGS,
     "give_stamp(fd, mode, seconds, nanoseconds)"},
    {"status_name", py_status_name, METH_O, "status_name(status) -> str"},
    {"status_text", py_status_text, METH_O, "status_text(status) -> str"},
    {"_register_errors", register_errors, METH_O,
     "_register_errors({status: class})"},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "ravelin._ravelin",
    "The compiled part of the ravelin package: libravelin's calls.", -1,
    module_methods, NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__ravelin(void)
{
    if (PyType_Ready(&reader_type) < 0 || PyType_Ready(&writer_type) < 0)
        return NULL;
    PyObject* module = PyModule_Create(&module_definition);
    if (module == NULL)
        return NULL;
    Py_INCREF(&reader_type);
    Py_INCREF(&writer_type);
    if (PyModule_AddObject(module, "Reader", (PyObject*)&reader_type) < 0 ||
        PyModule_AddObject(module, "Writer", (PyObject*)&writer_type) < 0 ||
        PyModule_AddStringConstant(module, "library_version",
                                   ravelin_version_string()) < 0 ||
        PyModule_AddIntConstant(module, "MAX_INPUT_SIZE",
                                RAVELIN_MAX_INPUT_SIZE) < 0 ||
        PyModule_AddIntConstant(module, "LEVEL_FAST", RAVELIN_LEVEL_FAST) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
