/* Writing archives: pack_bytes (in memory), pack_fd (descriptor to
 * descriptor) and the Writer type (a piece at a time, to a descriptor or
 * a file object). */
#include "module.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

/* pack_fd reads the input a mebibyte at a time, the same piece ferrow
 * reads, and Writer.write hands the library a mebibyte at a time; both
 * look for a pending KeyboardInterrupt between pieces. */
enum { pack_read_bytes = 1 << 20 };

static int writer_options_from(long level, const char* name,
                               Py_ssize_t name_length, uint64_t file_size,
                               long threads, ravelin_writer_options* options)
{
    ravelin_writer_options_init(options);
    if (level < INT32_MIN || level > INT32_MAX)
        level = INT32_MIN;
    if (check_thread_count(threads) < 0)
        return -1;
    options->level = (int32_t)level;
    options->name = name;
    options->name_length = (size_t)name_length;
    options->file_size = file_size;
    options->threads = (uint32_t)threads;
    return 0;
}

/* pack_bytes(data, name, level, threads) -> bytes: a whole archive of one
 * file held in memory. */
PyObject* py_pack_bytes(PyObject* self, PyObject* args)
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
PyObject* py_pack_fd(PyObject* self, PyObject* args)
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

PyTypeObject writer_type = {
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

