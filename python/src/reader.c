/* Reading archives: the Reader type, one event per next_event() call,
 * from a descriptor, memory or a file object. */
#include "module.h"

#include <stdint.h>
#include <string.h>

typedef struct {
    PyObject_HEAD
    ravelin_source* source;
    ravelin_reader* reader;
    Py_buffer view;       /* a memory source's bytes, held while it lives */
    int has_view;
    PyObject* file;       /* a file object's read method, for callbacks */
    PyObject* read_error; /* what that method raised, to raise again */
    int busy;             /* a call is under way on some thread */
    /* next_event(gather=True) puts the data events' bytes here, in one
     * bytes object grown in place (a quarter at a time, so that a file
     * gathered whole is held once, with at most a quarter to spare),
     * until take_gathered() hands it over. */
    PyObject* gathered;
    Py_ssize_t gathered_length;
    int result;           /* the END event's status once the walk is over:
                             RAVELIN_END when it found nothing wrong */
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
    Py_XDECREF(r->gathered);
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
    if (check_thread_count(threads) < 0)
        return -1;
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

/* Appends a data event's bytes to the gathered ones. */
static int gather_data(reader_object* r, const void* data, size_t length)
{
    if ((size_t)(PY_SSIZE_T_MAX - r->gathered_length) < length) {
        PyErr_NoMemory();
        return -1;
    }
    Py_ssize_t needed = r->gathered_length + (Py_ssize_t)length;
    if (r->gathered == NULL) {
        r->gathered = PyBytes_FromStringAndSize(NULL, needed);
        if (r->gathered == NULL)
            return -1;
    } else if (needed > PyBytes_GET_SIZE(r->gathered)) {
        Py_ssize_t room = PyBytes_GET_SIZE(r->gathered);
        room = room > PY_SSIZE_T_MAX - room / 4 ? PY_SSIZE_T_MAX
                                                : room + room / 4;
        if (room < needed)
            room = needed;
        /* Frees the object and sets it NULL when it fails. */
        if (_PyBytes_Resize(&r->gathered, room) < 0) {
            r->gathered_length = 0;
            return -1;
        }
    }
    memcpy(PyBytes_AS_STRING(r->gathered) + r->gathered_length, data, length);
    r->gathered_length = needed;
    return 0;
}

/* The next event as a tuple (see _Event in ravelin/reading.py), or None
 * once the walk is over. With gather true, data events are not returned:
 * their bytes go to the gathered ones, and the next event of another kind
 * comes back. A failing source raises ReadError (or what the file
 * object's read raised). */
static PyObject* reader_next_event(reader_object* r, PyObject* args,
                                   PyObject* kwargs)
{
    static char* keywords[] = {"gather", NULL};
    int gather = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p", keywords, &gather))
        return NULL;
    if (reader_claim(r) < 0)
        return NULL;
    ravelin_event event;
    ravelin_status status;
    for (;;) {
        Py_BEGIN_ALLOW_THREADS
        status = ravelin_reader_next(r->reader, &event);
        Py_END_ALLOW_THREADS
        if (!gather || status != RAVELIN_OK ||
            event.kind != RAVELIN_EVENT_DATA)
            break;
        if (gather_data(r, event.data, event.length) < 0 ||
            PyErr_CheckSignals() < 0) {
            r->busy = 0;
            return NULL;
        }
    }
    r->busy = 0;
    if (status == RAVELIN_END) {
        r->result = event.status;
        Py_RETURN_NONE;
    }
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

/* take_gathered() -> bytes: what next_event(gather=True) gathered since
 * the last call, cut to its length; the reader starts afresh. */
static PyObject* reader_take_gathered(reader_object* r, PyObject* unused)
{
    (void)unused;
    if (reader_claim(r) < 0)
        return NULL;
    r->busy = 0;
    PyObject* gathered = r->gathered;
    Py_ssize_t length = r->gathered_length;
    r->gathered = NULL;
    r->gathered_length = 0;
    if (gathered == NULL)
        return PyBytes_FromStringAndSize(NULL, 0);
    if (length != PyBytes_GET_SIZE(gathered) &&
        _PyBytes_Resize(&gathered, length) < 0)
        return NULL;
    return gathered;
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

static PyObject* reader_result(reader_object* r, void* unused)
{
    (void)unused;
    return PyLong_FromLong(r->result);
}

static PyGetSetDef reader_getset[] = {
    {"result", (getter)reader_result, NULL,
     "The walk's result once next_event() gave None: RAVELIN_END (1) when "
     "it found nothing wrong, else the status of the first damage; 0 "
     "before.",
     NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyMethodDef reader_methods[] = {
    {"next_event", (PyCFunction)(void (*)(void))reader_next_event,
     METH_VARARGS | METH_KEYWORDS,
     "next_event(gather=False): the next event as a tuple, or None once the\n"
     "walk is over; with gather, data events go to take_gathered()."},
    {"take_gathered", (PyCFunction)reader_take_gathered, METH_NOARGS,
     "The bytes gathered since the last call."},
    {"skip_file", (PyCFunction)reader_skip_file, METH_NOARGS,
     "Pass over the rest of the open file's data without reading it."},
    {NULL, NULL, 0, NULL}};

PyTypeObject reader_type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "ravelin._ravelin.Reader",
    .tp_basicsize = sizeof(reader_object),
    .tp_dealloc = (destructor)reader_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Reader(source, threads=0): a walk over an archive, one event "
              "at a time.",
    .tp_methods = reader_methods,
    .tp_getset = reader_getset,
    .tp_init = (initproc)reader_init,
    .tp_new = PyType_GenericNew,
};

